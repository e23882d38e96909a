// Strict Base64 decoding (RFC 4648, standard alphabet, padding required).
#include "platform/base64.hpp"

#include <algorithm>
#include <array>

#include "platform/braces.hpp"

namespace platform {
namespace {

constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = make_table();

std::string describe_char(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7F) return std::string("'") + c + "'";
  constexpr char hex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + hex[u >> 4] + hex[u & 15];
}

std::unexpected<std::string> bad_char(std::string_view text, std::size_t at) {
  if (text[at] == '=') {
    return fail(fill_braces("invalid Base64: \"=\" at position {} is not at the end", {std::to_string(at)}));
  }
  return fail(fill_braces("invalid Base64: {} at position {} is not in the alphabet",
                          {describe_char(text[at]), std::to_string(at)}));
}

std::size_t first_invalid(std::string_view text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) {
    if (kTable[static_cast<unsigned char>(text[i])] == kInvalid) return i;
  }
  return from + count;
}

}  // namespace

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  if (text.empty()) return out;
  if (text.size() % 4 != 0) {
    return fail(fill_braces("invalid Base64: length {} is not a multiple of 4 (missing \"=\" padding?)",
                            {std::to_string(text.size())}));
  }
  const std::size_t groups = text.size() / 4;
  out.resize(groups * 3);
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  std::uint8_t* dst = out.data();

  // Every group but the last holds four alphabet symbols.
  for (std::size_t g = 0; g + 1 < groups; ++g, in += 4, dst += 3) {
    const std::uint32_t a = kTable[in[0]], b = kTable[in[1]], c = kTable[in[2]], d = kTable[in[3]];
    if ((a | b | c | d) & 0x80) return bad_char(text, first_invalid(text, g * 4, 4));
    const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
    dst[0] = static_cast<std::uint8_t>(v >> 16);
    dst[1] = static_cast<std::uint8_t>(v >> 8);
    dst[2] = static_cast<std::uint8_t>(v);
  }

  // The last group: "xxxx", "xxx=" or "xx==".
  const std::size_t last = text.size() - 4;
  std::size_t symbols = 4;
  if (text[last + 3] == '=') symbols = text[last + 2] == '=' ? 2 : 3;
  if (const std::size_t bad = first_invalid(text, last, symbols); bad != last + symbols) return bad_char(text, bad);
  const std::uint32_t a = kTable[in[0]], b = kTable[in[1]];
  const std::uint32_t c = symbols > 2 ? kTable[in[2]] : 0, d = symbols > 3 ? kTable[in[3]] : 0;
  const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
  const std::size_t bytes = symbols - 1;
  // The bits below the last whole byte carry no data and must be zero, so
  // that each byte sequence has exactly one encoding.
  const std::uint32_t unused_mask = bytes == 1 ? 0xFFFFu : bytes == 2 ? 0xFFu : 0u;
  if (v & unused_mask) {
    return fail("invalid Base64: the last symbol before the padding has bits set that carry no data");
  }
  dst[0] = static_cast<std::uint8_t>(v >> 16);
  if (bytes > 1) dst[1] = static_cast<std::uint8_t>(v >> 8);
  if (bytes > 2) dst[2] = static_cast<std::uint8_t>(v);
  out.resize((groups - 1) * 3 + bytes);
  return out;
}

std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

}  // namespace platform
