#include "shell/navigation_policy.hpp"

namespace quandor {

// Every load proceeds until the system opener can be linked in.
bool navigation_policy(const platform::ParsedUrl& /*url*/) { return true; }

}  // namespace quandor
