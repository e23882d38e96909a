#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// An environment variable's value as raw bytes, or absent.
[[nodiscard]] std::optional<std::string> read_env(std::string_view name);

}  // namespace platform
