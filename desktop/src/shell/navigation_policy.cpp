#include "shell/navigation_policy.hpp"

namespace quandor {

bool navigation_policy_with_opener(const platform::ParsedUrl& url, const platform::OpenerProfile& opener) {
  NavigationDecision decision = navigation_decision(url);
  if (const auto* hand_off = std::get_if<HandOff>(&decision)) {
    // The window stays where it is whether or not the opener managed, and
    // its failure is nobody's to hear of.
    (void)platform::open_with_profile(opener, hand_off->target);
    return false;
  }
  return true;
}

bool navigation_policy(const platform::ParsedUrl& url) {
  return navigation_policy_with_opener(url, platform::SYSTEM_OPENER);
}

}  // namespace quandor
