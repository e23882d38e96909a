#pragma once
// This process's own launch: its arguments and its working directory.
#include <string>
#include <vector>

namespace platform {

// The arguments this process was started with, program path first, as the
// system keeps them; empty when they cannot be read.
[[nodiscard]] std::vector<std::string> own_launch_arguments();
// The working directory; empty when it cannot be read.
[[nodiscard]] std::string own_working_directory();

}  // namespace platform
