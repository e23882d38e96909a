#pragma once
// UTF-8 helpers shared by the URL parser and the text functions. Not part of the seam.
#include <string>
#include <string_view>

namespace platform::detail {

// True when the bytes are well-formed UTF-8 (no surrogates, no overlongs, at most U+10FFFF).
[[nodiscard]] bool utf8_valid(std::string_view bytes);

// Appends the bytes to `out`, each maximal invalid subpart replaced with U+FFFD.
void append_utf8_lossy(std::string& out, std::string_view bytes);

// Appends the code point as UTF-8 (the caller passes a scalar value).
void append_code_point(std::string& out, char32_t code_point);

}  // namespace platform::detail
