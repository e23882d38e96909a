#pragma once
#include "platform/url.hpp"

namespace quandor {

// The windows' navigation hook: true loads the address, false cancels it
// after handing the address to the system.
[[nodiscard]] bool navigation_policy(const platform::ParsedUrl& url);

// The service host or any of its subdomains.
[[nodiscard]] bool is_service_host(const platform::ParsedUrl& url);

}  // namespace quandor
