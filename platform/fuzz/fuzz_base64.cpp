// Strict Base64 on arbitrary text: whatever decodes must encode back to the
// very same text (strictness leaves one encoding per byte sequence).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = platform::base64_decode(text);
  if (decoded && platform::base64_encode(
                     std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size())) != text)
    std::abort();
  return 0;
}
