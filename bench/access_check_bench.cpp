// One access check of the command bridge, against its peer: the same number
// of ordered-map look-ups and URL-pattern tests done directly.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "context/app_context.hpp"
#include "platform/access_check.hpp"
#include "quandor/build_settings.hpp"

namespace {

const std::string kHost(quandor::build::SERVICE_HOST);
const std::string kGrantedKey = "service:window|inner_size";
const std::string kGrantedUrl = "https://" + kHost + "/app/clientes?pagina=2";
// Refused after the whole grant was tried: a subdomain matches no entry.
const std::string kRefusedKey = "impressoras";
const std::string kRefusedUrl = "https://loja." + kHost + "/app/";

const platform::AccessGate& gate() {
  static const platform::AccessGate gate = [] {
    auto list = quandor::build_access_list(quandor::default_context_inputs());
    if (!list) std::abort();
    return platform::AccessGate(std::move(*list));
  }();
  return gate;
}

void check(benchmark::State& state, const std::string& key, const std::string& url) {
  const platform::CallFacts facts{key, "main", "main", url, true};
  for (auto _ : state) {
    auto decision = gate().check(facts);
    benchmark::DoNotOptimize(decision);
  }
}

// The peer: the two look-ups by key in maps of the same size, and the URL
// pattern tests of the two remote entries on an address parsed beforehand.
void lookups(benchmark::State& state, const std::string& key, const std::string& url) {
  const auto& list = gate().list();
  std::map<std::string, int, std::less<>> denied;
  std::map<std::string, int, std::less<>> allowed;
  for (const auto& [k, grant] : list.allowed) {
    denied.emplace(k + "~", 0);
    allowed.emplace(k, 1);
  }
  const auto& grant = list.allowed.at(kRefusedKey);
  const auto& service = std::get<platform::RemoteOrigin>(grant[1].origin).pattern;
  const auto& www = std::get<platform::RemoteOrigin>(grant[2].origin).pattern;
  const auto parsed = *platform::url_from_text(url);
  const std::string_view view(key);
  for (auto _ : state) {
    auto d = denied.find(view);
    auto a = allowed.find(view);
    bool one = platform::url_pattern_test(service, parsed);
    bool two = platform::url_pattern_test(www, parsed);
    benchmark::DoNotOptimize(d);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(one);
    benchmark::DoNotOptimize(two);
  }
}

void access_check_granted(benchmark::State& state) { check(state, kGrantedKey, kGrantedUrl); }
void access_check_refused(benchmark::State& state) { check(state, kRefusedKey, kRefusedUrl); }
void lookups_granted(benchmark::State& state) { lookups(state, kGrantedKey, kGrantedUrl); }
void lookups_refused(benchmark::State& state) { lookups(state, kRefusedKey, kRefusedUrl); }

BENCHMARK(access_check_granted);
BENCHMARK(lookups_granted);
BENCHMARK(access_check_refused);
BENCHMARK(lookups_refused);

}  // namespace

BENCHMARK_MAIN();
