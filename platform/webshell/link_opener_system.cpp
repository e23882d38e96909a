// The link opener with the system's default handler.
#include "platform/link_opener.hpp"
#include "platform/process.hpp"

namespace platform {

std::function<Status(std::string_view target)> system_opener() {
  return [](std::string_view target) { return open_with_system(target); };
}

}  // namespace platform
