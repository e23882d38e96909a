// A call's body read as JSON by the shell's reader (the SIMD reader where it
// pays) against the tree library's reader alone, side by side: a 2 MiB print
// (one 2.8 MB Base64 string) and a typical call of about 100 bytes. Each
// iteration copies the body first in both, as the shell hands the reader its
// own copy. The *_sized runs show from which size the SIMD reader wins.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base64.hpp"
#include "platform/detail/call_json.hpp"

namespace {

std::vector<std::uint8_t> as_body(const std::string& text) {
  std::vector<std::uint8_t> body(text.begin(), text.end());
  // Read in chunks, a body's vector grows past its size.
  body.reserve(body.size() + body.size() / 2 + 64);
  return body;
}

std::vector<std::uint8_t> print_body(std::size_t data_bytes) {
  std::string data(data_bytes, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>((i * 131 + 7) % 251);
  }
  return as_body(R"({"impressora":"Caixa_Termica_80mm","titulo":"Pedido 42","dados":")" +
                 platform::base64_encode(data) + "\"}");
}

const std::vector<std::uint8_t>& large() {
  static const std::vector<std::uint8_t> body = print_body(2 * 1024 * 1024);
  return body;
}

const std::vector<std::uint8_t>& small() {
  static const std::vector<std::uint8_t> body =
      as_body(R"({"impressora":"Caixa_Termica_80mm","titulo":"Pedido 42","dados":"G0AbYQEgVGVzdGUKHVZB"})");
  return body;
}

// A list of small records, as a page sends a table: about `bytes` long.
std::vector<std::uint8_t> records(std::size_t bytes) {
  std::string text = "[";
  for (int i = 0; text.size() < bytes; ++i) {
    text += R"({"id":)" + std::to_string(i) + R"(,"nome":"Cliente )" + std::to_string(i) +
            R"(","ativo":true,"saldo":12.5},)";
  }
  text.back() = ']';
  return as_body(text);
}

std::vector<std::uint8_t> copy_of(const std::vector<std::uint8_t>& body) {
  std::vector<std::uint8_t> copy;
  copy.reserve(body.capacity());
  copy.assign(body.begin(), body.end());
  return copy;
}

void shell_reader(benchmark::State& state, const std::vector<std::uint8_t>& body) {
  for (auto _ : state) {
    auto value = platform::detail::call_json(copy_of(body));
    benchmark::DoNotOptimize(value);
  }
}

void tree_reader(benchmark::State& state, const std::vector<std::uint8_t>& body) {
  for (auto _ : state) {
    auto copy = copy_of(body);
    auto value = platform::detail::call_json_by_tree_reader(copy);
    benchmark::DoNotOptimize(value);
  }
}

void simd_reader(benchmark::State& state, const std::vector<std::uint8_t>& body) {
  for (auto _ : state) {
    auto copy = copy_of(body);
    auto value = platform::detail::call_json_by_simd_reader(copy);
    benchmark::DoNotOptimize(value);
  }
}

void call_json_large(benchmark::State& state) { shell_reader(state, large()); }
void tree_reader_large(benchmark::State& state) { tree_reader(state, large()); }
void call_json_small(benchmark::State& state) { shell_reader(state, small()); }
void tree_reader_small(benchmark::State& state) { tree_reader(state, small()); }
void simd_reader_small(benchmark::State& state) { simd_reader(state, small()); }

void simd_reader_print_sized(benchmark::State& state) {
  simd_reader(state, print_body(static_cast<std::size_t>(state.range(0))));
}
void tree_reader_print_sized(benchmark::State& state) {
  tree_reader(state, print_body(static_cast<std::size_t>(state.range(0))));
}
void simd_reader_records_sized(benchmark::State& state) {
  simd_reader(state, records(static_cast<std::size_t>(state.range(0))));
}
void tree_reader_records_sized(benchmark::State& state) {
  tree_reader(state, records(static_cast<std::size_t>(state.range(0))));
}

BENCHMARK(call_json_large)->Unit(benchmark::kMicrosecond);
BENCHMARK(tree_reader_large)->Unit(benchmark::kMicrosecond);
BENCHMARK(call_json_small);
BENCHMARK(tree_reader_small);
BENCHMARK(simd_reader_small);
BENCHMARK(simd_reader_print_sized)->RangeMultiplier(2)->Range(16, 8192);
BENCHMARK(tree_reader_print_sized)->RangeMultiplier(2)->Range(16, 8192);
BENCHMARK(simd_reader_records_sized)->RangeMultiplier(2)->Range(64, 16384);
BENCHMARK(tree_reader_records_sized)->RangeMultiplier(2)->Range(64, 16384);

}  // namespace

BENCHMARK_MAIN();
