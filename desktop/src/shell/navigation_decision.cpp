/*
 * Decides, for one parsed address, whether a window loads it or hands it to the system. The fixed
 * local schemes, the shell's own two schemes and http or https on loopback or shell-local hosts
 * always load. Service-host addresses load unless their query asks to open outside. Everything
 * else becomes a hand-off that carries the full address text.
 */
#include <array>
#include <string_view>

#include "platform/shell_names.hpp"
#include "shell/app_constants.hpp"
#include "shell/navigation_policy.hpp"

namespace quandor {

namespace {

bool kept_scheme(std::string_view scheme) {
  constexpr std::array<std::string_view, 4> fixed = {"data", "blob", "file", "about"};
  for (std::string_view kept : fixed) {
    if (scheme == kept) {
      return true;
    }
  }
  return scheme == platform::SHELL_PAGE_SCHEME || scheme == platform::SHELL_FILE_SCHEME;
}

bool is_shell_local_host(std::string_view host, std::string_view scheme_name) {
  constexpr std::string_view suffix = ".localhost";
  // Length, prefix and suffix together require exact equality with the scheme name plus
  // ".localhost". For a scheme named "app", "app.localhost" (3 + 10 = 13 characters) passes, while
  // "xapp.localhost" fails on length alone.
  return host.size() == scheme_name.size() + suffix.size() && host.starts_with(scheme_name) && host.ends_with(suffix);
}

bool local_web_address(const platform::ParsedUrl& url) {
  if ((url.scheme != "http" && url.scheme != "https") || !url.host) {
    return false;
  }
  const std::string& host = *url.host;
  return host == "localhost" || host == "127.0.0.1" || is_shell_local_host(host, platform::SHELL_PAGE_SCHEME) ||
         is_shell_local_host(host, platform::SHELL_FILE_SCHEME);
}

bool asks_to_open_outside(const platform::ParsedUrl& url) {
  for (const platform::QueryPair& pair : platform::url_query_items(url)) {
    if (pair.key == OPEN_OUTSIDE_KEY && pair.value == "1") {
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_service_host(const platform::ParsedUrl& url) {
  if (!url.host) {
    return false;
  }
  const std::string& host = *url.host;
  if (host == SERVICE_HOST) {
    return true;
  }
  std::string suffix = ".";
  suffix += SERVICE_HOST;
  // The suffix keeps its leading dot, so "a.<host>" matches and "x<host>" with no dot does not;
  // only the host itself or a true subdomain counts.
  return host.size() >= suffix.size() && host.ends_with(suffix);
}

NavigationDecision navigation_decision(const platform::ParsedUrl& url) {
  if (kept_scheme(url.scheme) || local_web_address(url)) {
    return LoadInWindow{};
  }
  // A missing key, or any value other than exactly "1", keeps a service address in the window.
  if (is_service_host(url) && !asks_to_open_outside(url)) {
    return LoadInWindow{};
  }
  return HandOff{url.href};
}

}  // namespace quandor
