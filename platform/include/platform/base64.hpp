#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform {

// Strict Base64 (RFC 4648, standard alphabet): "=" padding required, the
// unused low bits of the last symbol must be zero, no white space inside.
[[nodiscard]] Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// Checks a whole text as base64_decode does, without decoding it: the number
// of bytes it decodes to, or the very error that base64_decode gives.
[[nodiscard]] Result<std::size_t> base64_decoded_size(std::string_view text);

// Decodes a text that base64_decoded_size has accepted, a piece at a time, so
// that the bytes never have to be held all at once.
class Base64Decoder {
 public:
  // `checked` must have passed base64_decoded_size; it must outlive the decoder.
  explicit Base64Decoder(std::string_view checked) : text_(checked) {}
  // Decodes the next whole groups into `out` (room for at least 3 bytes) and
  // gives how many bytes it wrote; 0 once everything has been decoded.
  [[nodiscard]] std::size_t decode_into(std::span<std::uint8_t> out);

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

// Standard Base64 with "=" padding: what base64_decode reads back.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

}  // namespace platform
