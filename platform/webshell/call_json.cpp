// A call's body as JSON: the SIMD reader's faster way where it answers, the
// tree reader everywhere else.
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/detail/call_json.hpp"

namespace platform::detail {

using nlohmann::json;

// A nullopt from the SIMD reader means only that it did not answer, not that the body is bad; the
// tree reader then decides and gives the error text. The SIMD reader hands the body back at its
// own size.
Result<json> call_json(std::vector<std::uint8_t> body) {
  if (std::optional<json> value = call_json_by_simd_reader(body)) {
    return std::move(*value);
  }
  return call_json_by_tree_reader(body);
}

// Stricter than ==: the types must match, so a signed 1 differs from an unsigned 1, and floats are
// compared by bit pattern, so 0.0 and -0.0 differ.
bool same_json(const json& a, const json& b) {
  if (a.type() != b.type()) {
    return false;
  }
  switch (a.type()) {
    case json::value_t::array: {
      const auto& x = a.get_ref<const json::array_t&>();
      const auto& y = b.get_ref<const json::array_t&>();
      if (x.size() != y.size()) {
        return false;
      }
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (!same_json(x[i], y[i])) {
          return false;
        }
      }
      return true;
    }
    case json::value_t::object: {
      const auto& x = a.get_ref<const json::object_t&>();
      const auto& y = b.get_ref<const json::object_t&>();
      if (x.size() != y.size()) {
        return false;
      }
      // The default object type is a map sorted by key, so two objects of equal size with the same
      // keys are walked in the same order.
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !same_json(i->second, j->second)) {
          return false;
        }
      }
      return true;
    }
    case json::value_t::number_float:
      return std::bit_cast<std::uint64_t>(a.get<double>()) == std::bit_cast<std::uint64_t>(b.get<double>());
    default:
      return a == b;
  }
}

}  // namespace platform::detail
