#include "shell/navigation_policy.hpp"

#include "platform/process.hpp"

namespace quandor {

bool navigation_policy(const platform::ParsedUrl& url) {
  NavigationDecision decision = navigation_decision(url);
  if (const auto* hand_off = std::get_if<HandOff>(&decision)) {
    // The window stays where it is whether or not the opener managed.
    (void)platform::open_with_system(hand_off->target);
    return false;
  }
  return true;
}

}  // namespace quandor
