#pragma once
#include "platform/command.hpp"

namespace quandor {

// The program's handler of page commands.
bool handle_command(platform::CommandRequest request);

}  // namespace quandor
