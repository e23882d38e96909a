#pragma once
// The two JSON readers behind a call's body. The tree library's reader is the
// one whose answers count; the SIMD reader is only a faster way to the same
// value, and declines whenever its answer could differ. Both are here so that
// tests and the differential fuzz target can hold them side by side.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace platform::detail {

// The tree library's reader: the value, or the argument error text of a body
// that is no JSON or nests too deep.
[[nodiscard]] Result<nlohmann::json> call_json_by_tree_reader(std::span<const std::uint8_t> body);

// The SIMD reader: the value, or nothing where it refuses the body or where
// its value might not be the tree reader's. Pads `body` past its size for the
// reader (in place when its capacity allows); the first body.size() bytes
// stay the body.
[[nodiscard]] std::optional<nlohmann::json> call_json_by_simd_reader(std::vector<std::uint8_t>& body);

// The body's value as the tree reader gives it, taking the SIMD reader's
// faster way where it answers. It is tried at every size: it wins from the
// smallest call on (about half the tree reader's time at 100 bytes).
[[nodiscard]] Result<nlohmann::json> call_json(std::vector<std::uint8_t> body);

// Equal values of equal types: unlike ==, an unsigned 0 is not a signed 0
// and 0.0 is not -0.0.
[[nodiscard]] bool same_json(const nlohmann::json& a, const nlohmann::json& b);

}  // namespace platform::detail
