// A call's body through both JSON readers: wherever the SIMD reader answers,
// the tree reader must accept the same bytes with the same value (types and
// the sign of zero included), the body must come back unchanged, and the
// shell's reading must be the tree reader's answer, value or error text.
#include <simdjson.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/detail/call_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> body(data, data + size);
  const auto tree = platform::detail::call_json_by_tree_reader(body);

  // Every simdjson kernel this processor runs, as another one may be picked elsewhere.
  const simdjson::implementation* chosen = simdjson::get_active_implementation();
  for (const simdjson::implementation* kernel : simdjson::get_available_implementations()) {
    if (!kernel->supported_by_runtime_system()) continue;
    simdjson::get_active_implementation() = kernel;
    std::vector<std::uint8_t> held = body;
    const auto simd = platform::detail::call_json_by_simd_reader(held);
    if (held != body) std::abort();
    if (simd && (!tree || !platform::detail::same_json(*simd, *tree))) std::abort();
  }
  simdjson::get_active_implementation() = chosen;

  const auto shell = platform::detail::call_json(body);
  if (shell.has_value() != tree.has_value()) std::abort();
  if (shell ? !platform::detail::same_json(*shell, *tree) : shell.error() != tree.error()) std::abort();
  return 0;
}
