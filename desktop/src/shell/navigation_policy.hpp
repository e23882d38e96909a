#pragma once
#include <string>
#include <string_view>
#include <variant>

#include "platform/process.hpp"
#include "platform/url.hpp"

namespace quandor {

// Query key with which a service page asks for one of its addresses to be
// opened outside the window.
inline constexpr std::string_view OPEN_OUTSIDE_KEY = "abrir_fora";

// What the windows do with one navigation: load it, or hand the text to the
// system's default handler and stay where they are.
struct LoadInWindow {
  bool operator==(const LoadInWindow&) const = default;
};
struct HandOff {
  std::string target;  // the full address text, query and fragment included
  bool operator==(const HandOff&) const = default;
};
using NavigationDecision = std::variant<LoadInWindow, HandOff>;

// The decision alone, without side effects.
[[nodiscard]] NavigationDecision navigation_decision(const platform::ParsedUrl& url);

// The windows' navigation hook: true loads the address, false cancels it
// after handing the address to the system (and waiting for the opener).
[[nodiscard]] bool navigation_policy(const platform::ParsedUrl& url);

// The same with another opener program, for tests of the hand-off. The hook
// is a plain function, so a running program always hands off to the system's.
[[nodiscard]] bool navigation_policy_with_opener(const platform::ParsedUrl& url, const platform::OpenerProfile& opener);

// The service host or any of its subdomains; any scheme, any port.
[[nodiscard]] bool is_service_host(const platform::ParsedUrl& url);

}  // namespace quandor
