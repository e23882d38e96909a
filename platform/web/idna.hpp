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

}  // namespace platform::detail
