#pragma once
// Internals of URL patterns: tokens, parts, options, the regular-expression
// engine wrapper and canonicalization. Not part of the seam.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/url_pattern.hpp"

namespace platform::detail {

// Text as code points (invalid UTF-8 becomes U+FFFD, as a USVString would).
[[nodiscard]] std::u32string to_code_points(std::string_view utf8);
[[nodiscard]] std::string to_utf8(std::u32string_view code_points);
void append_utf8(std::string& out, char32_t code_point);

enum class TokenType {
  open,
  close,
  regexp,
  name,
  character,
  escaped_char,
  other_modifier,
  asterisk,
  end,
  invalid_char
};
enum class TokenizePolicy { strict, lenient };

struct Token {
  TokenType type = TokenType::invalid_char;
  std::size_t index = 0;  // in code points
  std::u32string value;
};

[[nodiscard]] Result<std::vector<Token>> tokenize(std::u32string_view input, TokenizePolicy policy);
[[nodiscard]] bool is_valid_name_code_point(char32_t code_point, bool first);

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class PartModifier { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  std::string value;
  PartModifier modifier = PartModifier::none;
  std::string name, prefix, suffix;
};

struct PatternOptions {
  char delimiter = 0;  // 0: none
  char prefix = 0;     // 0: none
  bool ignore_case = false;
};

inline constexpr PatternOptions kDefaultOptions{};
inline constexpr PatternOptions kHostnameOptions{'.', 0, false};
inline constexpr PatternOptions kPathnameOptions{'/', '/', false};

using EncodingCallback = std::function<Result<std::string>(std::string_view)>;

[[nodiscard]] Result<std::vector<Part>> parse_pattern_string(std::string_view input, const PatternOptions& options,
                                                             const EncodingCallback& encode);
struct RegexpAndNames {
  std::string regexp;
  std::vector<std::string> names;
};
[[nodiscard]] RegexpAndNames generate_regexp_and_names(const std::vector<Part>& parts, const PatternOptions& options);
[[nodiscard]] std::string generate_pattern_string(const std::vector<Part>& parts, const PatternOptions& options);
[[nodiscard]] std::string escape_pattern_string(std::string_view input);

// A regular expression with ECMAScript ("v" flag) meaning, run by PCRE2.
class EcmaRegexp {
 public:
  [[nodiscard]] static Result<EcmaRegexp> compile(std::string_view ecma_source, bool ignore_case);
  // Matches the whole regexp against `subject` (its own ^...$ anchors it);
  // fills `groups` (index 1..n; absent when the group did not take part) when given.
  [[nodiscard]] bool exec(std::string_view subject, std::vector<std::optional<std::string>>* groups) const;

 private:
  struct Code;
  std::shared_ptr<const Code> code_;
};

// The ECMAScript source translated into PCRE2 syntax (exposed for tests).
[[nodiscard]] Result<std::string> translate_ecma_regexp(std::string_view source);

// One compiled component of a URL pattern.
struct Component {
  enum class Kind { any, exact, regexp };
  std::string pattern_string;
  std::vector<std::string> group_names;
  // Per group: an optional group with no prefix or suffix. ECMAScript never
  // lets such a group take part with an empty match (an empty iteration of a
  // quantifier fails), where PCRE2 records "" for it.
  std::vector<bool> empty_means_unset;
  bool has_regexp_groups = false;
  Kind kind = Kind::regexp;
  std::string exact;  // Kind::exact: the only input that matches
  std::optional<EcmaRegexp> regexp;
};

[[nodiscard]] Result<Component> compile_component(std::string_view input, const EncodingCallback& encode,
                                                  const PatternOptions& options);
[[nodiscard]] bool component_matches(const Component& component, std::string_view input,
                                     UrlPatternComponentResult* result);
[[nodiscard]] bool protocol_component_matches_special_scheme(const Component& component);

// Canonicalization of component values through the URL parser.
[[nodiscard]] Result<std::string> canonicalize_protocol(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_username(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_password(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_hostname(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_port(std::string_view value,
                                                    std::optional<std::string_view> protocol = std::nullopt);
[[nodiscard]] Result<std::string> canonicalize_pathname(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_opaque_pathname(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_search(std::string_view value);
[[nodiscard]] Result<std::string> canonicalize_hash(std::string_view value);

// The constructor string parser.
[[nodiscard]] Result<UrlPatternInit> parse_constructor_string(std::string_view input);

enum class InitType { pattern, url };
// "Process a URLPatternInit": the given defaults, then the base URL, then the init's own members.
[[nodiscard]] Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type,
                                                  const UrlPatternInit& defaults);

}  // namespace platform::detail
