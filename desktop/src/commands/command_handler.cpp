// Placeholder until the page commands land: no name is the program's.
#include "commands/command_handler.hpp"

namespace quandor {

bool handle_command(platform::CommandRequest /*request*/) { return false; }

}  // namespace quandor
