#pragma once
// Results as values: every operation of the platform layer answers a value or
// the error text that a caller (and in the end a page) sees unchanged.
#include <expected>
#include <string>

namespace platform {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected<std::string>(std::move(text)); }

}  // namespace platform
