// URL Pattern pattern strings: the parser into parts, and the regular
// expression and normalized pattern string generated from the parts.
#include <set>

#include "url_pattern_detail.hpp"

namespace platform::detail {
namespace {

// Doubles as a marker: a regexp group written exactly as "(.*)" is turned into a full_wildcard
// part in add_part.
constexpr std::string_view kFullWildcardRegexp = ".*";

// Puts a backslash before each regexp metacharacter, e.g. "a.b" becomes "a\.b"; bytes of
// multi-byte UTF-8 are never in the list and pass through.
std::string escape_regexp_string(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    switch (c) {
      case '.':
      case '+':
      case '*':
      case '?':
      case '^':
      case '$':
      case '{':
      case '}':
      case '(':
      case ')':
      case '[':
      case ']':
      case '|':
      case '/':
      case '\\':
        out.push_back('\\');
        break;
      default:
        break;
    }
    out.push_back(c);
  }
  return out;
}

// One or more code points other than the delimiter, matched lazily; e.g. delimiter '.' gives
// "[^\.]+?", and no delimiter gives "[^]+?", which in ECMAScript matches any code point.
std::string segment_wildcard_regexp(const PatternOptions& options) {
  std::string out = "[^";
  if (options.delimiter) out += escape_regexp_string(std::string_view(&options.delimiter, 1));
  out += "]+?";
  return out;
}

std::string_view modifier_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::zero_or_more:
      return "*";
    case PartModifier::optional:
      return "?";
    case PartModifier::one_or_more:
      return "+";
    case PartModifier::none:
      break;
  }
  return "";
}

// Decodes at most four bytes, the longest UTF-8 sequence, and returns 0 for empty input.
char32_t first_code_point(std::string_view utf8) {
  const std::u32string cps = to_code_points(utf8.substr(0, std::min<std::size_t>(4, utf8.size())));
  return cps.empty() ? 0 : cps.front();
}

bool starts_with_digit(std::string_view s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// Holds the token list and read position; plain text piles up in pending_fixed_value until a group
// or the end flushes it as one part, and next_numeric_name numbers unnamed groups 0, 1, 2 in
// order.
struct PatternParser {
  std::vector<Token> tokens;
  const EncodingCallback& encode;
  std::string segment_wildcard;
  std::vector<Part> parts;
  std::string pending_fixed_value;
  std::size_t index = 0;
  std::size_t next_numeric_name = 0;

  // Advances only when the current token has the requested type; index must be below
  // tokens.size().
  const Token* try_consume(TokenType type) {
    if (tokens[index].type != type) return nullptr;
    return &tokens[index++];
  }
  const Token* try_consume_modifier() {
    if (const Token* t = try_consume(TokenType::other_modifier)) return t;
    return try_consume(TokenType::asterisk);
  }
  // After a name only a regexp may follow, so in ":p*" the "*" is left to become the modifier;
  // without a name, a "*" is a full wildcard.
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* t = try_consume(TokenType::regexp);
    if (!name_token && !t) t = try_consume(TokenType::asterisk);
    return t;
  }
  Status consume_required(TokenType type) {
    if (!try_consume(type)) return fail("invalid URL pattern: unexpected token in the pattern");
    return {};
  }
  // Joins consecutive character and escaped tokens, e.g. "ab" in "{ab:x}", and stops at the first
  // other token.
  std::string consume_text() {
    std::string out;
    while (true) {
      const Token* t = try_consume(TokenType::character);
      if (!t) t = try_consume(TokenType::escaped_char);
      if (!t) break;
      out += to_utf8(t->value);
    }
    return out;
  }
  // Encodes the buffered text into one fixed_text part and clears the buffer; does nothing when
  // the buffer is empty, and keeps the buffer on an encode error.
  Status maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value.empty()) return {};
    auto encoded = encode(pending_fixed_value);
    if (!encoded) return std::unexpected(encoded.error());
    pending_fixed_value.clear();
    Part part;
    part.type = PartType::fixed_text;
    part.value = std::move(*encoded);
    parts.push_back(std::move(part));
    return {};
  }
  // Names of all groups added so far, including generated numeric ones.
  std::set<std::string, std::less<>> names;  // of the parts so far; a set keeps long patterns linear
  bool is_duplicate_name(std::string_view name) const { return names.contains(name); }
  Status add_part(std::string prefix, const Token* name_token, const Token* regexp_or_wildcard_token,
                  std::string suffix, const Token* modifier_token) {
    PartModifier modifier = PartModifier::none;
    if (modifier_token) {
      if (modifier_token->value == U"?") {
        modifier = PartModifier::optional;
      } else if (modifier_token->value == U"*") {
        modifier = PartModifier::zero_or_more;
      } else if (modifier_token->value == U"+") {
        modifier = PartModifier::one_or_more;
      }
    }
    // "{foo}": plain text, merged with the text around it.
    if (!name_token && !regexp_or_wildcard_token && modifier == PartModifier::none) {
      pending_fixed_value += prefix;
      return {};
    }
    // Buffered text goes out first so that parts stay in input order.
    if (auto s = maybe_add_part_from_pending_fixed_value(); !s) return s;
    // "{foo}?": text with a modifier stands alone.
    if (!name_token && !regexp_or_wildcard_token) {
      // "{}?" has nothing to repeat and adds no part.
      if (prefix.empty()) return {};
      auto encoded = encode(prefix);
      if (!encoded) return std::unexpected(encoded.error());
      Part part;
      part.type = PartType::fixed_text;
      part.value = std::move(*encoded);
      part.modifier = modifier;
      parts.push_back(std::move(part));
      return {};
    }
    std::string regexp_value;
    if (!regexp_or_wildcard_token) {
      regexp_value = segment_wildcard;
    } else if (regexp_or_wildcard_token->type == TokenType::asterisk) {
      regexp_value = kFullWildcardRegexp;
    } else {
      regexp_value = to_utf8(regexp_or_wildcard_token->value);
    }
    PartType type = PartType::regexp;
    // A regexp spelled the same as either wildcard becomes that wildcard with an empty value, so
    // "(.*)" and "*" give equal parts.
    if (regexp_value == segment_wildcard) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == kFullWildcardRegexp) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    std::string name;
    if (name_token) {
      name = to_utf8(name_token->value);
    } else if (regexp_or_wildcard_token) {
      // Unnamed regexp or wildcard groups get the next number as their name.
      name = std::to_string(next_numeric_name++);
    }
    if (is_duplicate_name(name)) return fail("invalid URL pattern: the group name \"" + name + "\" is used twice");
    auto encoded_prefix = encode(prefix);
    if (!encoded_prefix) return std::unexpected(encoded_prefix.error());
    auto encoded_suffix = encode(suffix);
    if (!encoded_suffix) return std::unexpected(encoded_suffix.error());
    Part part;
    part.type = type;
    part.value = std::move(regexp_value);
    part.modifier = modifier;
    names.insert(name);
    part.name = std::move(name);
    part.prefix = std::move(*encoded_prefix);
    part.suffix = std::move(*encoded_suffix);
    parts.push_back(std::move(part));
    return {};
  }
};

}  // namespace

// Backslash-escapes the pattern syntax characters so the text reparses as fixed text, e.g. "a:b"
// becomes "a\:b".
std::string escape_pattern_string(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    switch (c) {
      case '+':
      case '*':
      case '?':
      case ':':
      case '{':
      case '}':
      case '(':
      case ')':
      case '\\':
        out.push_back('\\');
        break;
      default:
        break;
    }
    out.push_back(c);
  }
  return out;
}

// Each loop turn consumes one shape: a group with an optional prefix character, one piece of plain
// text, a braced group, or finally the end token; the encode callback canonicalizes every fixed
// text, prefix and suffix.
Result<std::vector<Part>> parse_pattern_string(std::string_view input, const PatternOptions& options,
                                               const EncodingCallback& encode) {
  auto tokens = tokenize(to_code_points(input), TokenizePolicy::strict);
  if (!tokens) return std::unexpected(tokens.error());
  PatternParser parser{std::move(*tokens), encode, segment_wildcard_regexp(options), {}, {}, 0, 0, {}};
  while (parser.index < parser.tokens.size()) {
    // <prefix char><name><regexp><modifier>, any of them absent.
    const Token* char_token = parser.try_consume(TokenType::character);
    const Token* name_token = parser.try_consume(TokenType::name);
    const Token* regexp_or_wildcard_token = parser.try_consume_regexp_or_wildcard(name_token);
    if (name_token || regexp_or_wildcard_token) {
      std::string prefix = char_token ? to_utf8(char_token->value) : std::string();
      // Only a prefix equal to options.prefix stays attached; with pathname options, "/:id" keeps
      // "/" as the prefix while "-:id" turns "-" into fixed text.
      if (!prefix.empty() && !(prefix.size() == 1 && prefix[0] == options.prefix && options.prefix)) {
        parser.pending_fixed_value += prefix;
        prefix.clear();
      }
      if (auto s = parser.maybe_add_part_from_pending_fixed_value(); !s) return std::unexpected(s.error());
      const Token* modifier_token = parser.try_consume_modifier();
      if (auto s = parser.add_part(std::move(prefix), name_token, regexp_or_wildcard_token, {}, modifier_token); !s) {
        return std::unexpected(s.error());
      }
      continue;
    }
    // Plain text is buffered so that neighbouring pieces join into one part.
    const Token* fixed_token = char_token;
    // An escaped character is never taken as a group prefix; it is buffered as text.
    if (!fixed_token) fixed_token = parser.try_consume(TokenType::escaped_char);
    if (fixed_token) {
      parser.pending_fixed_value += to_utf8(fixed_token->value);
      continue;
    }
    // <open><prefix text><name><regexp><suffix text><close><modifier>.
    if (parser.try_consume(TokenType::open)) {
      // Inside braces the prefix and suffix may be any text, not just options.prefix.
      std::string prefix = parser.consume_text();
      name_token = parser.try_consume(TokenType::name);
      regexp_or_wildcard_token = parser.try_consume_regexp_or_wildcard(name_token);
      std::string suffix = parser.consume_text();
      if (auto s = parser.consume_required(TokenType::close); !s) return std::unexpected(s.error());
      const Token* modifier_token = parser.try_consume_modifier();
      if (auto s = parser.add_part(std::move(prefix), name_token, regexp_or_wildcard_token, std::move(suffix),
                                   modifier_token);
          !s) {
        return std::unexpected(s.error());
      }
      continue;
    }
    // No shape matched: flush the text, after which only the end token is accepted, so a stray
    // close or modifier fails.
    if (auto s = parser.maybe_add_part_from_pending_fixed_value(); !s) return std::unexpected(s.error());
    if (auto s = parser.consume_required(TokenType::end); !s) return std::unexpected(s.error());
  }
  return std::move(parser.parts);
}

// Builds one anchored expression; each non-fixed part adds exactly one capturing group and its
// name, in part order, which component_matches relies on.
RegexpAndNames generate_regexp_and_names(const std::vector<Part>& parts, const PatternOptions& options) {
  RegexpAndNames out;
  std::string& r = out.regexp;
  r = "^";
  for (const Part& part : parts) {
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        r += escape_regexp_string(part.value);
      } else {
        // Modified fixed text is wrapped so the modifier covers all of it, e.g. "{ab}?" gives
        // "(?:ab)?".
        r += "(?:" + escape_regexp_string(part.value) + ")";
        r += modifier_string(part.modifier);
      }
      continue;
    }
    out.names.push_back(part.name);
    std::string value = part.value;
    if (part.type == PartType::segment_wildcard) {
      // Wildcards are stored with an empty value and regenerated here.
      value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::full_wildcard) {
      value = kFullWildcardRegexp;
    }
    const bool repeating = part.modifier == PartModifier::zero_or_more || part.modifier == PartModifier::one_or_more;
    if (part.prefix.empty() && part.suffix.empty()) {
      if (!repeating) {
        r += "(" + value + ")";
        r += modifier_string(part.modifier);
      } else {
        // The quantifier sits inside the capture so that one group holds every repetition:
        // pathname ":x+" gives "((?:[^\/]+?)+)".
        r += "((?:" + value + ")";
        r += modifier_string(part.modifier);
        r += ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (!repeating) {
      // e.g. pathname "/:id?" gives "(?:\/([^\/]+?))?", so the "/" is optional together with the
      // group.
      r += "(?:" + prefix + "(" + value + ")" + suffix + ")";
      r += modifier_string(part.modifier);
      continue;
    }
    // The prefix and suffix go between repetitions only, not around them.
    r += "(?:" + prefix + "((?:" + value + ")(?:" + suffix + prefix + "(?:" + value + "))*)" + suffix + ")";
    if (part.modifier == PartModifier::zero_or_more) r += "?";
  }
  r += "$";
  return out;
}

// Writes the parts back as a pattern string that parses to the same parts, adding braces and
// backslashes only where the plain form would reparse differently.
std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options) {
  std::string result;
  const std::string prefix_code_point = options.prefix ? std::string(1, options.prefix) : std::string();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        result += escape_pattern_string(part.value);
        continue;
      }
      result += "{" + escape_pattern_string(part.value) + "}";
      result += modifier_string(part.modifier);
      continue;
    }
    // Numeric names were generated, so they are not written out.
    const bool custom_name = !starts_with_digit(part.name);
    bool needs_grouping = !part.suffix.empty() || (!part.prefix.empty() && part.prefix != prefix_code_point);
    // A named segment wildcard directly followed by text that starts with a name character would
    // absorb that text into its name, so ":a" followed by the text "b" is written "{:a}b"; an
    // unnamed group after it gets braces too.
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == PartModifier::none && next && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        needs_grouping = !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = starts_with_digit(next->name);
      }
    }
    // Without braces, a part after text ending in the prefix character would reparse with that
    // character as its prefix.
    if (!needs_grouping && part.prefix.empty() && previous && previous->type == PartType::fixed_text &&
        !previous->value.empty() && !prefix_code_point.empty() && previous->value.back() == options.prefix) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::full_wildcard) {
      // Unless braces or a prefix separate it, a "*" right after a non-text part without a
      // modifier would read as that part's modifier, so "(.*)" is written instead.
      if (!custom_name && (!previous || previous->type == PartType::fixed_text ||
                           previous->modifier != PartModifier::none || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexp;
        result += ")";
      }
    }
    // A backslash keeps a suffix that starts with a name character out of the name, e.g. "{:a\b}".
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_string(part.modifier);
  }
  return result;
}

}  // namespace platform::detail
