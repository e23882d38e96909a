#pragma once
// Domain to ASCII for the host parser (UTS #46 non-transitional processing with
// the URL Standard's lenient settings). Not part of the seam.
#include <optional>
#include <string>
#include <string_view>

namespace platform::detail {

// `domain` is valid UTF-8. The ASCII form, or none when the domain is refused
// (including an empty result and forbidden domain code points).
[[nodiscard]] std::optional<std::string> domain_to_ascii(std::string_view domain);

// RFC 3492 decoding of the part after "xn--" (lower case); none when malformed.
[[nodiscard]] std::optional<std::u32string> punycode_decode(std::string_view encoded);

// RFC 3492 encoding of a label's code points (without the "xn--" prefix).
[[nodiscard]] std::optional<std::string> punycode_encode(const std::u32string& label);

}  // namespace platform::detail
