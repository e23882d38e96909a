// URL patterns on arbitrary text. The first byte picks the form:
//   0: "pattern[\nbase]\ninput"  constructor string, optional base, one input
//   1: eight component lines, a base line, then an input  (the dictionary form)
//   2: "pattern\ninput"  the access list's pattern and the access check's test
// Every accepted pattern is matched; the fast test of a parsed address must
// agree with matching the address text.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/url.hpp"
#include "platform/url_pattern.hpp"

namespace {

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (true) {
    const auto newline = text.find('\n');
    out.push_back(text.substr(0, newline));
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return out;
}

void exercise(const platform::UrlPattern& pattern, std::string_view input) {
  (void)platform::url_pattern_components(pattern);
  (void)platform::url_pattern_has_regexp_groups(pattern);
  auto matched = platform::url_pattern_exec(pattern, input);
  if (!matched) std::abort();  // a string input never makes an error
  if (auto url = platform::url_from_text(input)) {
    if (platform::url_pattern_test(pattern, *url) != matched->has_value()) std::abort();
  }
  platform::UrlPatternInit init;
  init.pathname = std::string(input);
  init.hostname = std::string(input);
  (void)platform::url_pattern_exec(pattern, init);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto parts = lines(text);
  switch (data[0] % 3) {
    case 0: {
      std::optional<std::string_view> base;
      if (parts.size() >= 3) base = parts[1];
      platform::UrlPatternOptions options;
      options.ignore_case = (data[0] & 0x80) != 0;
      auto pattern = platform::url_pattern_from_string(parts[0], base, options);
      if (pattern) exercise(*pattern, parts.back());
      break;
    }
    case 1: {
      platform::UrlPatternInit init;
      std::optional<std::string>* members[] = {&init.protocol, &init.username, &init.password,
                                               &init.hostname, &init.port,     &init.pathname,
                                               &init.search,   &init.hash,     &init.base_url};
      for (std::size_t i = 0; i < std::size(members) && i + 1 < parts.size(); ++i) {
        // An empty line leaves the member out.
        if (!parts[i].empty()) *members[i] = std::string(parts[i]);
      }
      auto pattern = platform::url_pattern_from_init(init);
      if (pattern) exercise(*pattern, parts.back());
      break;
    }
    default: {
      auto pattern = platform::access_url_pattern(parts[0]);
      if (pattern) exercise(*pattern, parts.back());
      break;
    }
  }
  return 0;
}
