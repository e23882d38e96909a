#pragma once
// Unicode text helpers over UTF-8 (ICU underneath, no hand-written tables).
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// One step of UTF-8 decoding at the start of non-empty bytes: a well-formed
// sequence gives its code point and length; an ill-formed one gives U+FFFD,
// `valid` false and the length of its maximal subpart (at least 1), which
// a decoder that replaces by subparts skips (one that replaces each byte skips 1).
struct Utf8Step {
  char32_t code_point = 0;
  std::size_t length = 1;
  bool valid = false;
};
[[nodiscard]] Utf8Step decode_utf8_step(std::string_view bytes);

// Bytes as UTF-8 text, each invalid sequence replaced with U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// Unicode default full lower-casing (one character may become several).
[[nodiscard]] std::string unicode_lower(std::string_view text);

// The text without White_Space characters at both ends.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

// Percent-decoding of bytes; malformed escapes stay as they are.
[[nodiscard]] std::string percent_decode(std::string_view text);

// `text` as the inside of a JavaScript string literal: pure ASCII, safe in
// either quote kind and in a template literal, with no line terminator and no
// "<" or ">" (so no "</script>"). Invalid UTF-8 becomes U+FFFD, byte by byte.
[[nodiscard]] std::string js_string_content(std::string_view text);

// The same between double quotes: a whole JavaScript string literal.
[[nodiscard]] std::string js_string_literal(std::string_view text);

}  // namespace platform
