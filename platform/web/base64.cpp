// Strict Base64 (RFC 4648, standard alphabet, padding required): one check of
// the whole text, then decoding in pieces.
#include "platform/base64.hpp"

#include <algorithm>
#include <array>

#include "platform/braces.hpp"

namespace platform {
namespace {

// Its high bit is set, unlike any symbol value from 0 to 63, so one bit test over four OR-ed
// values detects a bad symbol.
constexpr std::uint8_t kInvalid = 0xFF;

// Maps each byte to its 6-bit symbol value at compile time. '=' is not in the alphabet, so it maps
// to kInvalid and padding is handled separately.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kInvalid;
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = make_table();

// Printable ASCII other than space is quoted; anything else is shown as two hex digits, so a space
// reads "byte 0x20".
std::string describe_char(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x21 && u < 0x7F) return std::string("'") + c + "'";
  constexpr char hex[] = "0123456789ABCDEF";
  return std::string("byte 0x") + hex[u >> 4] + hex[u & 15];
}

// '=' gets its own message because it is a padding symbol in the wrong place, as in "A=AA", rather
// than a foreign byte.
std::unexpected<std::string> bad_char(std::string_view text, std::size_t at) {
  if (text[at] == '=') {
    return fail(fill_braces("invalid Base64: \"=\" at position {} is not at the end", {std::to_string(at)}));
  }
  return fail(fill_braces("invalid Base64: {} at position {} is not in the alphabet",
                          {describe_char(text[at]), std::to_string(at)}));
}

// Returns the position of the first symbol outside the alphabet in [from, from + count), or from +
// count when all of them are valid.
std::size_t first_invalid(std::string_view text, std::size_t from, std::size_t count) {
  for (std::size_t i = from; i < from + count; ++i) {
    if (kTable[static_cast<unsigned char>(text[i])] == kInvalid) return i;
  }
  return from + count;
}

// Alphabet symbols in the last group of a text whose length is a multiple of 4.
std::size_t last_group_symbols(std::string_view text) {
  const std::size_t last = text.size() - 4;
  // For example, "AB==" gives 2 and "ABC=" gives 3. "A=B=" also gives 3 and then fails the symbol
  // check on its first '='.
  if (text[last + 3] != '=') return 4;
  return text[last + 2] == '=' ? 2 : 3;
}

}  // namespace

// Checks the whole text and returns how many bytes it decodes to, without writing any. Empty text
// is valid and decodes to zero bytes.
Result<std::size_t> base64_decoded_size(std::string_view text) {
  if (text.empty()) return 0;
  if (text.size() % 4 != 0) {
    return fail(fill_braces("invalid Base64: length {} is not a multiple of 4 (missing \"=\" padding?)",
                            {std::to_string(text.size())}));
  }
  const std::size_t groups = text.size() / 4;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());

  // Every group but the last holds four alphabet symbols.
  for (std::size_t g = 0; g + 1 < groups; ++g, in += 4) {
    // The OR of the four table values has bit 0x80 set only if some symbol is kInvalid; the error
    // then reports the first such symbol.
    if ((kTable[in[0]] | kTable[in[1]] | kTable[in[2]] | kTable[in[3]]) & 0x80) {
      return bad_char(text, first_invalid(text, g * 4, 4));
    }
  }

  // The last group: "xxxx", "xxx=" or "xx==".
  const std::size_t last = text.size() - 4;
  const std::size_t symbols = last_group_symbols(text);
  // Only the symbols before the padding are checked, so a '=' among them fails here.
  if (const std::size_t bad = first_invalid(text, last, symbols); bad != last + symbols) return bad_char(text, bad);
  // After the loop, in points at the last group.
  const std::uint32_t a = kTable[in[0]], b = kTable[in[1]];
  const std::uint32_t c = symbols > 2 ? kTable[in[2]] : 0, d = symbols > 3 ? kTable[in[3]] : 0;
  const std::uint32_t v = (a << 18) | (b << 12) | (c << 6) | d;
  const std::size_t bytes = symbols - 1;
  // The bits below the last whole byte carry no data and must be zero, so
  // that each byte sequence has exactly one encoding.
  const std::uint32_t unused_mask = bytes == 1 ? 0xFFFFu : bytes == 2 ? 0xFFu : 0u;
  // Example: for "AB==", A=0 and B=1, so v = 1<<12 = 0x1000. That is one byte with v & 0xFFFF
  // nonzero, so the text is refused, while "AA==" passes.
  if (v & unused_mask) {
    return fail("invalid Base64: the last symbol before the padding has bits set that carry no data");
  }
  // For example, 8 symbols ending in "==" give 3 + 1 = 4 bytes.
  return (groups - 1) * 3 + bytes;
}

// Decodes as many whole groups as fit, at three bytes each, into out, advances position_ past them
// and returns the bytes written. The padded last group is taken only when it fits in the same
// call, and it still needs three bytes of room even though it may write fewer. Table values are
// used without checks, so the text must already have passed base64_decoded_size.
std::size_t Base64Decoder::decode_into(std::span<std::uint8_t> out) {
  const std::size_t groups_left = (text_.size() - position_) / 4;
  const std::size_t groups = std::min(groups_left, out.size() / 3);
  // With nothing left, or with out shorter than three bytes, it returns 0 and position_ stays
  // where it is.
  if (groups == 0) return 0;
  const bool takes_last = groups == groups_left;
  const auto* in = reinterpret_cast<const unsigned char*>(text_.data() + position_);
  std::uint8_t* dst = out.data();
  // When the last group is taken, the loop stops one group early and leaves that group to the
  // padding-aware code below.
  for (std::size_t g = 0; g + (takes_last ? 1 : 0) < groups; ++g, in += 4, dst += 3) {
    const std::uint32_t v = (std::uint32_t{kTable[in[0]]} << 18) | (std::uint32_t{kTable[in[1]]} << 12) |
                            (std::uint32_t{kTable[in[2]]} << 6) | kTable[in[3]];
    dst[0] = static_cast<std::uint8_t>(v >> 16);
    dst[1] = static_cast<std::uint8_t>(v >> 8);
    dst[2] = static_cast<std::uint8_t>(v);
  }
  if (takes_last) {
    // The padded group; its symbols were checked with the text.
    const std::size_t symbols = last_group_symbols(text_);
    const std::uint32_t c = symbols > 2 ? kTable[in[2]] : 0, d = symbols > 3 ? kTable[in[3]] : 0;
    const std::uint32_t v = (std::uint32_t{kTable[in[0]]} << 18) | (std::uint32_t{kTable[in[1]]} << 12) | (c << 6) | d;
    dst[0] = static_cast<std::uint8_t>(v >> 16);
    if (symbols > 2) dst[1] = static_cast<std::uint8_t>(v >> 8);
    if (symbols > 3) dst[2] = static_cast<std::uint8_t>(v);
    // dst advances only by the bytes actually written, so the last group adds 1, 2 or 3 to the
    // returned count.
    dst += symbols - 1;
  }
  position_ += groups * 4;
  return static_cast<std::size_t>(dst - out.data());
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  auto size = base64_decoded_size(text);
  if (!size) return fail(std::move(size.error()));
  // For example, "AA==" decodes to 1 byte; 1 + 2 gives 3, which is enough for the one whole group
  // that decode_into requires.
  std::vector<std::uint8_t> out(*size + 2);  // whole groups, the padded one too
  const std::size_t written = Base64Decoder(text).decode_into(out);
  out.resize(written);
  return out;
}

// Encodes three bytes per group. A final group of one or two bytes is zero-filled to 24 bits and
// emits n + 1 symbols, then '=' padding.
std::string base64_encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four symbols per started group of three bytes; for example, 4 bytes reserve 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 3; ++k) {
      v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    }
    for (std::size_t k = 0; k < 4; ++k) {
      // Trace: the single byte 0x01 gives v = 0x010000, so the symbols are values 0 and 16, "AQ",
      // followed by "==".
      out += k <= n ? kAlphabet[(v >> (18 - 6 * k)) & 63] : '=';
    }
  }
  return out;
}

}  // namespace platform
