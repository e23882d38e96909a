// The host parser: IPv6 and IPv4 addresses, opaque hosts and domains.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host_code_points.hpp"
#include "idna.hpp"
#include "platform/ascii.hpp"
#include "platform/text.hpp"
#include "url_percent.hpp"
#include "url_record.hpp"
#include "utf8_detail.hpp"

namespace platform::detail {
namespace {

using Ipv6Address = std::array<std::uint16_t, 8>;

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Returns the eight 16-bit pieces, or none for any malformed input.
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const std::size_t n = input.size();
  // Gives -1 past the end, which stands for end of input in every check below.
  auto c_at = [&](std::size_t p) -> int { return p < n ? static_cast<unsigned char>(input[p]) : -1; };

  // IPv6 parser, step 5: a leading "::".
  if (c_at(pointer) == ':') {
    // A single leading ':' is refused; "::1" is accepted.
    if (c_at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    // `compress` records the piece index where the run of zeros is inserted later.
    ++piece_index;
    compress = piece_index;
  }
  // Step 6: the pieces.
  while (c_at(pointer) != -1) {
    // A ninth piece is refused.
    if (piece_index == 8) return std::nullopt;
    if (c_at(pointer) == ':') {
      // A second "::" is refused.
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    std::uint32_t value = 0;
    std::size_t length = 0;
    // Reads at most four hex digits. A fifth digit stops the loop and is refused below because it
    // is neither ':' nor the end.
    while (length < 4 && c_at(pointer) != -1 && is_hex_digit(static_cast<char>(c_at(pointer)))) {
      value = value * 0x10 + static_cast<std::uint32_t>(hex_digit_value(static_cast<char>(c_at(pointer))));
      ++pointer;
      ++length;
    }
    if (c_at(pointer) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::nullopt;
      // Rewinds to re-read the same digits as decimal. The embedded IPv4 address needs two free
      // pieces, so it may start at index 6 at the latest.
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c_at(pointer) != -1) {
        std::optional<std::uint32_t> ipv4_piece;
        if (numbers_seen > 0) {
          // Numbers after the first must follow a dot, and at most four numbers are allowed.
          if (c_at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (c_at(pointer) == -1 || !is_ascii_digit(static_cast<char>(c_at(pointer)))) return std::nullopt;
        while (c_at(pointer) != -1 && is_ascii_digit(static_cast<char>(c_at(pointer)))) {
          const auto number = static_cast<std::uint32_t>(c_at(pointer) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Each pair of numbers packs into one piece: "192.168" gives 192 * 256 + 168 = 0xC0A8.
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c_at(pointer) == ':') {
      ++pointer;
      // A trailing single ':', as in "1:", is refused.
      if (c_at(pointer) == -1) return std::nullopt;
    } else if (c_at(pointer) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // Step 7: move the pieces after the compression to the end.
  if (compress) {
    // Moves the pieces read after the "::" to the end, working from the right. For "1::2" the
    // piece 2 is moved to index 7, giving 1:0:0:0:0:0:0:2.
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    // Without "::", all eight pieces must be present.
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is compressed.
  std::optional<std::size_t> compress;
  // Starting at 1 means a lone zero piece is never compressed. The strict '>' keeps the first of
  // equally long runs.
  std::size_t longest = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > longest) {
      longest = end - i;
      compress = i;
    }
    i = end;
  }
  constexpr std::string_view kHex = "0123456789abcdef";
  std::string output = "[";
  bool ignore0 = false;
  for (std::size_t i = 0; i < 8; ++i) {
    // Skips the zeros of the compressed run: 1:0:0:0:0:0:0:2 prints as "[1::2]".
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      output += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const std::uint16_t piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xFu;
      // Leading zero digits are dropped, but each piece keeps at least one digit.
      if (digit != 0 || started || shift == 0) {
        output.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) output.push_back(':');
  }
  output.push_back(']');
  return output;
}

// Values above this are all "too large" for every check that follows, so
// numbers saturate here instead of overflowing.
constexpr std::uint64_t kIpv4Saturated = std::uint64_t{1} << 40;

// The IPv4 number parser; none on failure.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  // "0x" or "0X" means hex and a leading 0 means octal: "010" is 8, and "0x" alone is 0. A lone
  // "0" stays decimal.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = hex_digit_value(c);
    // Refuses a digit outside the radix, such as "09", which is octal.
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) return std::nullopt;
    value = value * radix + static_cast<unsigned>(digit);
    if (value > kIpv4Saturated) value = kIpv4Saturated;
  }
  return value;
}

bool ends_in_a_number(std::string_view input) {
  // A trailing dot ends an empty last part, which does not count.
  if (input.ends_with('.')) input.remove_suffix(1);
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  // A label that is not all decimal digits still counts when it parses as an IPv4 number, for
  // example "0x10".
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  // One trailing dot is ignored ("1.2.3.4." is accepted), though not for the input ".".
  if (input.ends_with('.') && input.size() > 1) input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    // A fifth part is refused.
    if (count == 4) return std::nullopt;
    const auto number =
        parse_ipv4_number(input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!number) return std::nullopt;
    numbers[count++] = *number;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    // Every part but the last must fit in one byte.
    if (numbers[i] > 255) return std::nullopt;
  }
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string output;
  output.reserve(15);
  for (int shift = 24; shift >= 0; shift -= 8) {
    output += std::to_string((ipv4 >> shift) & 0xFF);
    if (shift != 0) output.push_back('.');
  }
  return output;
}

std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    // Any forbidden host code point refuses the whole host. Everything else is kept and
    // percent-encoded with the C0 control set.
    if (is_forbidden_host_code_point(c)) return std::nullopt;
  }
  std::string output;
  output.reserve(input.size());
  append_percent_encoded(output, input, EncodeSet::c0_control);
  return output;
}

}  // namespace

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  // Host parser, step 1: an IPv6 address in brackets.
  if (input.starts_with('[')) {
    // "[" must be matched by a closing "]"; the result is the bracketed canonical form.
    if (!input.ends_with(']') || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return serialize_ipv6(*address);
  }
  // Opaque hosts skip domain processing, so an empty opaque host is accepted.
  if (is_opaque) return parse_opaque_host(input);
  if (input.empty()) return std::nullopt;
  // Steps 4 to 8: percent-decode, UTF-8 decode, domain to ASCII, IPv4.
  std::optional<std::string> ascii;
  // Input without '%' that is already valid UTF-8 goes straight to IDNA. Other input is
  // percent-decoded first, and any ill-formed bytes become U+FFFD.
  if (input.find('%') == std::string_view::npos && utf8_valid(input)) {
    ascii = domain_to_ascii(input);
  } else {
    ascii = domain_to_ascii(utf8_lossy(percent_decode(input)));
  }
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace platform::detail
