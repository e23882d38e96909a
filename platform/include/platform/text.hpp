#pragma once
// Unicode text helpers over UTF-8 (ICU underneath, no hand-written tables).
#include <string>
#include <string_view>

namespace platform {

// Bytes as UTF-8 text, each invalid sequence replaced with U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// Unicode default full lower-casing (one character may become several).
[[nodiscard]] std::string unicode_lower(std::string_view text);

// The text without White_Space characters at both ends.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// Percent-decoding of bytes; malformed escapes stay as they are.
[[nodiscard]] std::string percent_decode(std::string_view text);

}  // namespace platform
