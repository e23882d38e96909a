/*
 * Compresses text with Brotli at default quality and window in text mode, sizing the buffer to the
 * encoder's worst-case bound and then shrinking it to the size the encoder reports.
 */
#include "support/brotli_text.hpp"

#include <brotli/encode.h>

namespace gtk_test {

std::vector<std::uint8_t> brotli(const std::string& text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

}  // namespace gtk_test
