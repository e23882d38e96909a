#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace platform {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // empty when none, without the "-"
  std::string build;        // empty when none, without the "+"
  bool operator==(const SemVer&) const = default;
};

// Semantic Versioning 2.0.0.
[[nodiscard]] Result<SemVer> parse_semver(std::string_view text);
[[nodiscard]] std::string to_string(const SemVer& version);

}  // namespace platform
