// Glob patterns over whole labels: "*", "?", "[...]" (with "!" or "^"
// negation and ranges) and backslash escapes, matched by code point.
#include "platform/glob.hpp"

#include <vector>

#include "platform/braces.hpp"
#include "platform/text.hpp"

namespace platform {

// The parsed pattern: one token per pattern element, in order, with a run of "*" collapsed to one
// any_run token. A pattern made only of literals is also kept as its unescaped text and matched by
// plain comparison.
struct GlobPattern::Compiled {
  enum class Kind { literal, any_one, any_run, set };
  struct Range {
    char32_t first, last;
  };
  struct Token {
    Kind kind = Kind::literal;
    char32_t literal = 0;
    bool negated = false;
    // Members of a set; a single member is a range whose first equals its last.
    std::vector<Range> ranges;
  };
  std::vector<Token> tokens;
  bool plain = true;  // no wildcard: the label must equal `text`
  std::string text;   // the unescaped text of a plain pattern
};

namespace {

// One code point at `pos` (an invalid byte stands for itself as U+FFFD).
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  const Utf8Step step = decode_utf8_step(s.substr(pos));
  // An invalid byte advances one byte, so decoding resumes at the next byte.
  pos += step.valid ? step.length : 1;
  return step.code_point;
}

// A set matches when the code point falls in any range, inverted for a negated set; for example,
// "[!a-c]" refuses 'b' and accepts 'd'.
bool set_matches(const GlobPattern::Compiled::Token& token, char32_t cp) {
  bool found = false;
  for (const auto& range : token.ranges) {
    if (cp >= range.first && cp <= range.last) {
      found = true;
      break;
    }
  }
  return found != token.negated;
}

// any_run answers false here because glob_match handles "*" itself before calling this.
bool token_matches(const GlobPattern::Compiled::Token& token, char32_t cp) {
  using Kind = GlobPattern::Compiled::Kind;
  switch (token.kind) {
    case Kind::literal:
      return token.literal == cp;
    case Kind::any_one:
      return true;
    case Kind::set:
      return set_matches(token, cp);
    case Kind::any_run:
      break;
  }
  return false;
}

}  // namespace

// Parses left to right. Each error message names the pattern and the position of the element at
// fault.
Result<GlobPattern> compile_glob(std::string_view pattern) {
  using Kind = GlobPattern::Compiled::Kind;
  auto compiled = std::make_shared<GlobPattern::Compiled>();
  std::size_t pos = 0;
  // Reads the code point after a backslash as a literal. at is the backslash's position, used only
  // in the error for a trailing backslash.
  auto escaped = [&](std::size_t at) -> Result<char32_t> {
    if (pos >= pattern.size()) {
      return fail(
          fill_braces("invalid glob pattern \"{}\": a lone \"\\\" at position {}", {pattern, std::to_string(at)}));
    }
    return next_code_point(pattern, pos);
  };
  while (pos < pattern.size()) {
    const std::size_t at = pos;
    const char32_t cp = next_code_point(pattern, pos);
    GlobPattern::Compiled::Token token;
    token.kind = Kind::literal;
    if (cp == '*') {
      token.kind = Kind::any_run;
      // "**" matches what "*" matches.
      if (!compiled->tokens.empty() && compiled->tokens.back().kind == Kind::any_run) continue;
    } else if (cp == '?') {
      token.kind = Kind::any_one;
    } else if (cp == '\\') {
      auto literal = escaped(at);
      if (!literal) return std::unexpected(literal.error());
      token.literal = *literal;
    } else if (cp == '[') {
      token.kind = Kind::set;
      // '!' or '^' right after '[' negates the set; both are tested as raw bytes.
      if (pos < pattern.size() && (pattern[pos] == '!' || pattern[pos] == '^')) {
        token.negated = true;
        ++pos;
      }
      bool closed = false;
      bool first = true;
      while (pos < pattern.size()) {
        const std::size_t member_at = pos;
        char32_t low = next_code_point(pattern, pos);
        // A "]" right after the opening (or its negation) is a member.
        if (low == ']' && !first) {
          closed = true;
          break;
        }
        first = false;
        if (low == '\\') {
          auto literal = escaped(member_at);
          if (!literal) return std::unexpected(literal.error());
          low = *literal;
        }
        char32_t high = low;
        // A '-' makes a range only when a member follows it before ']'. In "[a-]" the '-' is a
        // member of its own, and "[a-" leaves the set unclosed.
        if (pos + 1 < pattern.size() && pattern[pos] == '-' && pattern[pos + 1] != ']') {
          ++pos;
          const std::size_t high_at = pos;
          high = next_code_point(pattern, pos);
          if (high == '\\') {
            auto literal = escaped(high_at);
            if (!literal) return std::unexpected(literal.error());
            high = *literal;
          }
          // For example, "[z-a]" is refused and reported at the position of 'z'.
          if (high < low) {
            return fail(fill_braces("invalid glob pattern \"{}\": reversed range at position {}",
                                    {pattern, std::to_string(member_at)}));
          }
        }
        token.ranges.push_back({low, high});
      }
      if (!closed) {
        return fail(fill_braces("invalid glob pattern \"{}\": \"[\" at position {} is not closed",
                                {pattern, std::to_string(at)}));
      }
    } else {
      token.literal = cp;
    }
    // Escaped characters stay literal tokens, so "a\*b" remains a plain pattern.
    if (token.kind != Kind::literal) compiled->plain = false;
    compiled->tokens.push_back(std::move(token));
  }
  if (compiled->plain) {
    // Escapes resolved: the label must be exactly this text.
    std::size_t i = 0;
    // Rebuilds the text by dropping each escaping backslash and copying the following code point's
    // bytes as written, so "a\*b" becomes "a*b". Invalid bytes are copied unchanged, which keeps
    // the comparison on the original bytes.
    while (i < pattern.size()) {
      const std::size_t start = i;
      if (pattern[i] == '\\') {
        ++i;
        const std::size_t s = i;
        next_code_point(pattern, i);
        compiled->text.append(pattern.substr(s, i - s));
      } else {
        next_code_point(pattern, i);
        compiled->text.append(pattern.substr(start, i - start));
      }
    }
  }
  return GlobPattern(std::move(compiled), std::string(pattern));
}

// Plain patterns compare bytes directly; all others step through the label one code point at a
// time.
bool glob_match(const GlobPattern& pattern, std::string_view label) {
  using Kind = GlobPattern::Compiled::Kind;
  const auto& compiled = pattern.compiled();
  if (compiled.plain) return label == compiled.text;
  const auto& tokens = compiled.tokens;
  // Linear backtracking over the last "*": each "*" only ever needs to
  // resume from the most recent one, so the match is O(pattern x label).
  std::size_t t = 0, pos = 0;
  // star_token is the last "*" seen, and star_pos is the label position from which that "*" next
  // takes one more code point.
  std::size_t star_token = std::string_view::npos, star_pos = 0;
  // The loop runs while either side has something left, so label left over after the last token
  // also needs a "*" to absorb it.
  while (pos < label.size() || t < tokens.size()) {
    if (t < tokens.size()) {
      if (tokens[t].kind == Kind::any_run) {
        star_token = t++;
        star_pos = pos;
        continue;
      }
      if (pos < label.size()) {
        std::size_t next = pos;
        const char32_t cp = next_code_point(label, next);
        if (token_matches(tokens[t], cp)) {
          ++t;
          pos = next;
          continue;
        }
      }
    }
    // On a mismatch, the last "*" absorbs one more code point and the tokens after it are tried
    // again from there. With no "*", or nothing left for it to take, the match fails. Trace: for
    // "a*c" on "abc", 'c' fails against 'b', the "*" takes 'b', and 'c' then matches.
    if (star_token == std::string_view::npos || star_pos >= label.size()) return false;
    next_code_point(label, star_pos);
    pos = star_pos;
    t = star_token + 1;
  }
  return true;
}

}  // namespace platform
