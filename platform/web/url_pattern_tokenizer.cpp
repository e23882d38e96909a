// URL Pattern tokenizer and the code-point helpers it needs.
#include <unicode/uchar.h>

#include "url_pattern_detail.hpp"
#include "utf8_detail.hpp"

namespace platform::detail {

// Decodes UTF-8. Any byte that does not start a valid sequence, including overlong, surrogate or
// above-U+10FFFF forms, gives one U+FFFD and advances by one byte. For example the truncated
// "\xE2\x82" gives two U+FFFD.
std::u32string to_code_points(std::string_view s) {
  std::u32string out;
  // A byte yields at most one code point, so this is an upper bound.
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) {
      return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    auto low = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    char32_t cp = 0xFFFD;
    std::size_t length = 1;
    if (b0 < 0x80) {
      cp = b0;
    } else if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
      cp = (static_cast<char32_t>(b0 & 0x1F) << 6) | low(1);
      length = 2;
    } else if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
      const char32_t v = (static_cast<char32_t>(b0 & 0x0F) << 12) | (low(1) << 6) | low(2);
      if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
        cp = v;
        length = 3;
      }
    } else if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
      const char32_t v = (static_cast<char32_t>(b0 & 0x07) << 18) | (low(1) << 12) | (low(2) << 6) | low(3);
      if (v >= 0x10000 && v <= 0x10FFFF) {
        cp = v;
        length = 4;
      }
    }
    out.push_back(cp);
    i += length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) { append_code_point(out, cp); }

std::string to_utf8(std::u32string_view cps) {
  std::string out;
  // Each code point needs at least one byte, so this is a lower bound.
  out.reserve(cps.size());
  for (char32_t cp : cps) append_utf8(out, cp);
  return out;
}

// ECMAScript's IdentifierStart / IdentifierPart code points.
bool is_valid_name_code_point(char32_t cp, bool first) {
  // "$" and "_" are allowed at every position, while ZWNJ and ZWJ are allowed only after the
  // first. Everything else comes from ICU's ID_Start and ID_Continue.
  if (cp == '$' || cp == '_') return true;
  if (first) return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_START);
  return cp == 0x200C || cp == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_ID_CONTINUE);
}

namespace {

// index is where the current token starts, and next_index is just past code_point. add_token
// records index as the token's position, then moves index on.
struct Tokenizer {
  std::u32string_view input;
  TokenizePolicy policy;
  std::vector<Token> tokens;
  std::size_t index = 0;
  std::size_t next_index = 0;
  char32_t code_point = 0;

  // No bounds check here: every caller ensures next_index < input.size().
  void get_next_code_point() { code_point = input[next_index++]; }
  void seek_and_get_next_code_point(std::size_t at) {
    next_index = at;
    get_next_code_point();
  }
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length) {
    tokens.push_back(Token{type, index, std::u32string(input.substr(value_position, value_length))});
    index = next_position;
  }
  void add_token_default_length(TokenType type, std::size_t next_position, std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token_default(TokenType type) { add_token_default_length(type, next_index, index); }
  // "Process a tokenizing error": strict fails, lenient keeps an invalid-char token.
  Status error(std::size_t next_position, std::size_t value_position) {
    // In lenient mode the span becomes an invalid_char token, and index still advances, so
    // tokenizing goes on.
    if (policy == TokenizePolicy::strict) return fail("invalid URL pattern: unexpected character in the pattern");
    add_token_default_length(TokenType::invalid_char, next_position, value_position);
    return {};
  }
};

}  // namespace

Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy) {
  Tokenizer t{input, policy, {}};
  const std::size_t length = input.size();
  // Every branch either adds a token or errors, and both move index forward, so the loop ends.
  while (t.index < length) {
    t.seek_and_get_next_code_point(t.index);
    const char32_t c = t.code_point;
    if (c == '*') {
      t.add_token_default(TokenType::asterisk);
      continue;
    }
    if (c == '+' || c == '?') {
      t.add_token_default(TokenType::other_modifier);
      continue;
    }
    if (c == '\\') {
      // A trailing backslash has nothing to escape.
      if (t.index == length - 1) {
        if (auto s = t.error(t.next_index, t.index); !s) return std::unexpected(s.error());
        continue;
      }
      const std::size_t escaped_index = t.next_index;
      t.get_next_code_point();
      // The token spans both code points, but its value is only the escaped one.
      t.add_token_default_length(TokenType::escaped_char, t.next_index, escaped_index);
      continue;
    }
    if (c == '{') {
      t.add_token_default(TokenType::open);
      continue;
    }
    if (c == '}') {
      t.add_token_default(TokenType::close);
      continue;
    }
    if (c == ':') {
      // For example ":id/" gives a name token "id", and index moves to the "/".
      std::size_t name_position = t.next_index;
      const std::size_t name_start = name_position;
      while (name_position < length) {
        t.seek_and_get_next_code_point(name_position);
        if (!is_valid_name_code_point(t.code_point, name_position == name_start)) break;
        name_position = t.next_index;
      }
      // A ":" not followed by a name character is an error covering only the ":".
      if (name_position <= name_start) {
        if (auto s = t.error(name_start, t.index); !s) return std::unexpected(s.error());
        continue;
      }
      t.add_token_default_length(TokenType::name, name_position, name_start);
      continue;
    }
    if (c == '(') {
      // Scans to the matching ")", tracking depth. Non-ASCII code points, a leading "?", a
      // trailing backslash and a nested "(" not followed by "?" are all errors.
      std::size_t depth = 1;
      std::size_t regexp_position = t.next_index;
      const std::size_t regexp_start = regexp_position;
      bool error = false;
      while (regexp_position < length) {
        t.seek_and_get_next_code_point(regexp_position);
        if (t.code_point > 0x7F || (regexp_position == regexp_start && t.code_point == '?')) {
          if (auto s = t.error(regexp_start, t.index); !s) return std::unexpected(s.error());
          error = true;
          break;
        }
        if (t.code_point == '\\') {
          if (regexp_position == length - 1) {
            if (auto s = t.error(regexp_start, t.index); !s) return std::unexpected(s.error());
            error = true;
            break;
          }
          t.get_next_code_point();
          if (t.code_point > 0x7F) {
            if (auto s = t.error(regexp_start, t.index); !s) return std::unexpected(s.error());
            error = true;
            break;
          }
          regexp_position = t.next_index;
          continue;
        }
        if (t.code_point == ')') {
          if (--depth == 0) {
            regexp_position = t.next_index;
            break;
          }
        } else if (t.code_point == '(') {
          ++depth;
          if (regexp_position == length - 1) {
            if (auto s = t.error(regexp_start, t.index); !s) return std::unexpected(s.error());
            error = true;
            break;
          }
          const std::size_t temporary_position = t.next_index;
          t.get_next_code_point();
          // Only non-capturing and named groups may nest: "(?".
          if (t.code_point != '?') {
            if (auto s = t.error(regexp_start, t.index); !s) return std::unexpected(s.error());
            error = true;
            break;
          }
          // The "?" is scanned again on the next pass, not skipped.
          t.next_index = temporary_position;
        }
        regexp_position = t.next_index;
      }
      if (error) continue;
      // The input ended before the matching ")".
      if (depth != 0) {
        if (auto s = t.error(regexp_start, t.index); !s) return std::unexpected(s.error());
        continue;
      }
      // regexp_position is just past ")", hence the extra minus one. For "(\d+)" at index 0, the
      // start is 1 and the position is 5, giving length 3 and value "\d+".
      const std::size_t regexp_length = regexp_position - regexp_start - 1;
      if (regexp_length == 0) {
        if (auto s = t.error(regexp_start, t.index); !s) return std::unexpected(s.error());
        continue;
      }
      t.add_token(TokenType::regexp, regexp_position, regexp_start, regexp_length);
      continue;
    }
    t.add_token_default(TokenType::character);
  }
  // The end token has an empty value and its position is the input length.
  t.add_token_default_length(TokenType::end, t.index, t.index);
  return std::move(t.tokens);
}

}  // namespace platform::detail
