// UTF-8 decoding with replacement and percent-decoding.
#include "platform/ascii.hpp"
#include "platform/text.hpp"
#include "utf8_detail.hpp"

namespace platform::detail {
namespace {

// U+FFFD encoded as UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `i`, or 0 with `consumed` set to the
// length of the maximal subpart that has to be replaced by one U+FFFD.
std::size_t sequence_length(std::string_view s, std::size_t i, std::size_t& consumed) {
  const auto lead = static_cast<unsigned char>(s[i]);
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  std::size_t needed = 0;
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only start overlong two-byte forms, so two-byte leads begin at 0xC2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    // After 0xE0 the second byte must be at least 0xA0 to rule out overlong forms. After 0xED it
    // must be at most 0x9F to rule out surrogates U+D800 to U+DFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    // After 0xF0 the second byte must be at least 0x90 to rule out overlong forms. After 0xF4 it
    // must be at most 0x8F, which caps code points at U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // Continuation bytes 0x80 to 0xBF and the leads 0xF5 to 0xFF never start a sequence, and each
    // one is replaced alone.
    consumed = 1;
    return 0;
  }
  std::size_t j = i + 1;
  for (std::size_t k = 0; k < needed; ++k, ++j) {
    if (j >= s.size()) {
      // A sequence cut off by the end of the input is one subpart: "E2 82" at the end gives
      // consumed 2 and a single U+FFFD.
      consumed = j - i;
      return 0;
    }
    const auto byte = static_cast<unsigned char>(s[j]);
    const unsigned char lo = k == 0 ? low : 0x80;
    const unsigned char hi = k == 0 ? high : 0xBF;
    if (byte < lo || byte > hi) {
      // The offending byte is not part of the subpart: it starts the next one.
      consumed = j - i;
      return 0;
    }
  }
  return needed + 1;
}

}  // namespace
}  // namespace platform::detail

namespace platform {

Utf8Step decode_utf8_step(std::string_view bytes) {
  // `bytes` must be non-empty.
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t consumed = 0;
  const std::size_t length = detail::sequence_length(bytes, 0, consumed);
  if (length == 0) {
    return Utf8Step{0xFFFD, consumed, false};
  }
  // Masks for sequence lengths 1 to 4, keeping the payload bits of the lead byte. For C3 A9, 0x03
  // << 6 | 0x29 gives U+00E9.
  static constexpr unsigned char kLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};
  char32_t code_point = lead & kLeadBits[length - 1];
  for (std::size_t i = 1; i < length; ++i) {
    code_point = (code_point << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  }
  return Utf8Step{code_point, length, true};
}

}  // namespace platform

namespace platform::detail {

// Returns whether every byte belongs to a well-formed sequence, with the same rules that decode
// and replace.
bool utf8_valid(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(bytes, i, consumed);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

void append_utf8_lossy(std::string& out, std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t run = i;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.substr(i, run - i));
    i = run;
    if (i >= bytes.size()) break;
    std::size_t consumed = 0;
    const std::size_t length = sequence_length(bytes, i, consumed);
    if (length == 0) {
      out.append(kReplacement);
      // Skips the whole maximal subpart for one U+FFFD: "F0 9F 41" gives consumed 2, so the output
      // is U+FFFD followed by "A".
      i += consumed;
    } else {
      out.append(bytes.substr(i, length));
      i += length;
    }
  }
}

// Encodes by size class; U+20AC becomes E2 82 AC.
void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace platform::detail

namespace platform {

std::string utf8_lossy(std::string_view bytes) {
  // Valid input is returned as a plain copy without the decode pass.
  if (detail::utf8_valid(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  detail::append_utf8_lossy(out, bytes);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' needs two more characters after it; a short tail such as "%4", or non-hex digits as in
    // "%zz", is copied literally.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hex_digit_value(text[i + 1]);
      const int low = hex_digit_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        // "%41" gives 4 * 16 + 1 = 65, 'A'. The decoded bytes can be anything, including invalid
        // UTF-8.
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace platform
