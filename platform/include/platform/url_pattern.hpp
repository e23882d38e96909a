#pragma once
// URL patterns by the WHATWG URL Pattern Standard.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/url.hpp"

namespace platform {

// The dictionary form of a pattern or an input (URLPatternInit).
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash, base_url;
};

struct UrlPatternOptions {
  bool ignore_case = false;
};

struct UrlPatternComponentResult {
  std::string input;
  std::map<std::string, std::optional<std::string>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

class UrlPattern {
 public:
  struct Compiled;
  explicit UrlPattern(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
  const Compiled& compiled() const { return *compiled_; }

 private:
  std::shared_ptr<const Compiled> compiled_;  // shared by copies; immutable
};

[[nodiscard]] Result<UrlPattern> url_pattern_from_string(std::string_view pattern,
                                                         std::optional<std::string_view> base_url = {},
                                                         UrlPatternOptions options = {});
[[nodiscard]] Result<UrlPattern> url_pattern_from_init(const UrlPatternInit& init, UrlPatternOptions options = {});

// The component pattern strings (the standard's getters).
struct UrlPatternComponents {
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};
[[nodiscard]] UrlPatternComponents url_pattern_components(const UrlPattern& pattern);
[[nodiscard]] bool url_pattern_has_regexp_groups(const UrlPattern& pattern);

// test() and exec() with a string input (and optional base) or a dictionary input.
// An input that does not parse is no match; a base given with a dictionary is an error.
[[nodiscard]] Result<std::optional<UrlPatternResult>> url_pattern_exec(const UrlPattern& pattern,
                                                                       std::string_view input,
                                                                       std::optional<std::string_view> base_url = {});
[[nodiscard]] Result<std::optional<UrlPatternResult>> url_pattern_exec(const UrlPattern& pattern,
                                                                       const UrlPatternInit& input,
                                                                       std::optional<std::string_view> base_url = {});
[[nodiscard]] bool url_pattern_test(const UrlPattern& pattern, const ParsedUrl& url);

// A grant's pattern: the text parsed as a constructor string, with the access
// list's defaults (a host without a port gets the empty port; a missing or
// empty query or fragment becomes "*"; a missing, empty or "/" path becomes "*").
[[nodiscard]] Result<UrlPattern> access_url_pattern(std::string_view text);

}  // namespace platform
