#pragma once
// Percent-encode sets of the URL Standard and UTF-8 percent-encoding over bytes.
// Not part of the seam.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::detail {

enum class EncodeSet : std::uint8_t { c0_control, fragment, query, special_query, path, userinfo, component };

namespace encode_tables {

constexpr bool in_query_set(unsigned char c) { return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; }
constexpr bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}
constexpr bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
         c == '|';
}

// The sets spelled out for one printable ASCII byte; the table below caches them.
constexpr bool member(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
      return in_query_set(c);
    case EncodeSet::special_query:
      return in_query_set(c) || c == '\'';
    case EncodeSet::path:
      return in_path_set(c);
    case EncodeSet::userinfo:
      return in_userinfo_set(c);
    case EncodeSet::component:
      return in_userinfo_set(c) || (c >= '$' && c <= '&') || c == '+' || c == ',';
  }
  return true;
}

constexpr std::array<std::uint8_t, 128> make_table() {
  std::array<std::uint8_t, 128> table{};
  for (unsigned c = 0; c < 128; ++c) {
    for (unsigned set = 0; set <= static_cast<unsigned>(EncodeSet::component); ++set) {
      if (member(static_cast<unsigned char>(c), static_cast<EncodeSet>(set))) {
        table[c] = static_cast<std::uint8_t>(table[c] | (1u << set));
      }
    }
  }
  return table;
}

inline constexpr std::array<std::uint8_t, 128> kTable = make_table();

}  // namespace encode_tables

[[nodiscard]] constexpr bool in_encode_set(unsigned char byte, EncodeSet set) {
  if (byte >= 0x80) return true;
  return (encode_tables::kTable[byte] >> static_cast<unsigned>(set)) & 1u;
}

// Appends one byte, percent-encoded (upper-case hex) when it is in the set.
inline void append_percent_encoded(std::string& out, unsigned char byte, EncodeSet set) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  if (!in_encode_set(byte, set)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

// UTF-8 percent-encoding of a (valid UTF-8) text: each byte of a non-ASCII
// code point is encoded on its own, which gives the same result.
inline void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
  for (char c : text) append_percent_encoded(out, static_cast<unsigned char>(c), set);
}

}  // namespace platform::detail
