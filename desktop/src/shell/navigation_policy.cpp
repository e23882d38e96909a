// Placeholder until the navigation policy lands: every load proceeds.
#include "shell/navigation_policy.hpp"

#include "shell/app_constants.hpp"

namespace quandor {

bool navigation_policy(const platform::ParsedUrl& /*url*/) { return true; }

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
  return host.size() >= suffix.size() && host.ends_with(suffix);
}

}  // namespace quandor
