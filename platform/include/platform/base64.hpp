#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform {

// Strict Base64 (RFC 4648, standard alphabet): "=" padding required, the
// unused low bits of the last symbol must be zero, no white space inside.
[[nodiscard]] Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Standard Base64 with "=" padding: what base64_decode reads back.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

}  // namespace platform
