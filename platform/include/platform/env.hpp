#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// An environment variable's value as raw bytes, or absent.
[[nodiscard]] std::optional<std::string> read_env(std::string_view name);

// Sets an environment variable for this process and the ones it starts.
// The environment is shared by every thread, so this is for the program's
// entry, before any thread exists. False for a name that cannot be one.
[[nodiscard]] bool write_env(std::string_view name, std::string_view value);

}  // namespace platform
