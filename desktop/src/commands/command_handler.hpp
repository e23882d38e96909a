#pragma once
#include <chrono>

#include "commands/command_constants.hpp"
#include "platform/command.hpp"

namespace quandor {

// The time limits of the commands that run the spooler's tools.
struct CommandLimits {
  std::chrono::milliseconds lpstat = commands::LPSTAT_TIME_LIMIT;
  std::chrono::seconds lp = commands::LP_TIME_LIMIT;
};

// The program's handler of page commands.
bool handle_command(platform::CommandRequest request);
// The same with other limits (for tests).
bool handle_command_with_limits(platform::CommandRequest request, const CommandLimits& limits);

}  // namespace quandor
