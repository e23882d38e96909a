// Calls in segments as a page could send them: the segment header a page writes,
// then segments of calls from two windows and origins to two commands, in any
// order, sizes and pace, and closed windows between them. A header is taken
// only in its one written form; a joined body is always the segments accepted
// for that call, in order, within the size limit; a segment is accepted only
// where its call stands; open calls stay within their bound.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/detail/call_segments.hpp"

namespace {

using platform::detail::CallSegment;
using platform::detail::CallSegments;

constexpr std::size_t kMaxBytes = 64;
constexpr std::size_t kOpenPerWindow = 3;
constexpr std::array<const char*, 2> kWindows = {"main", "vendedor"};
constexpr std::array<const char*, 2> kOrigins = {"https://app.exemplo", "null"};
constexpr std::array<const char*, 2> kCommands = {"imprimir_termica", "service:window|title"};
constexpr std::array<const char*, 3> kIds = {"a", "b9", "zz"};

bool id_char(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);

  const std::string header = input.ConsumeRandomLengthString(48);
  if (auto segment = platform::detail::parse_call_segment(header)) {
    if (segment->id + ' ' + std::to_string(segment->index) + ' ' + std::to_string(segment->count) != header)
      std::abort();
    if (segment->id.empty() || segment->id.size() > 32 || segment->index >= segment->count ||
        segment->count > platform::detail::MAX_CALL_SEGMENTS)
      std::abort();
    for (char c : segment->id) {
      if (!id_char(c)) std::abort();
    }
  }

  CallSegments segments({.max_bytes = kMaxBytes,
                         .max_open_per_window = kOpenPerWindow,
                         .idle_limit = std::chrono::seconds(60),
                         .too_large_text = "too large"});
  // What each call has had accepted so far, by window, origin, command, id.
  std::map<std::tuple<int, int, int, int>, std::vector<std::string>> accepted;
  CallSegments::Clock::time_point now{};
  while (input.remaining_bytes() > 0) {
    now += std::chrono::seconds(input.ConsumeIntegralInRange(0, 40));
    const int window = input.ConsumeIntegralInRange(0, 1);
    if (input.ConsumeIntegralInRange(0, 15) == 0) {
      segments.drop_window(kWindows[window]);
      std::erase_if(accepted, [&](const auto& entry) { return std::get<0>(entry.first) == window; });
      continue;
    }
    const auto key = std::make_tuple(window, input.ConsumeIntegralInRange(0, 1), input.ConsumeIntegralInRange(0, 1),
                                     input.ConsumeIntegralInRange(0, 2));
    CallSegment segment{kIds[std::get<3>(key)], 0, input.ConsumeIntegralInRange<std::size_t>(1, 4)};
    segment.index = input.ConsumeIntegralInRange<std::size_t>(0, segment.count - 1);
    const std::string bytes = input.ConsumeRandomLengthString(24);

    auto got = segments.add(kWindows[window], kOrigins[std::get<1>(key)], kCommands[std::get<2>(key)], segment,
                            std::vector<std::uint8_t>(bytes.begin(), bytes.end()), now);
    std::vector<std::string>& held = accepted[key];
    if (!got) {
      held.clear();  // the call, if there was one, has ended
      continue;
    }
    if (segment.index == 0) {
      held.clear();  // a first segment begins the call anew
    } else if (held.size() != segment.index) {
      std::abort();  // taken out of order
    }
    held.push_back(bytes);
    if (!*got) {
      if (segment.index + 1 == segment.count) std::abort();  // the last segment must give the call
      continue;
    }
    if (segment.index + 1 != segment.count) std::abort();  // a call given before its last segment
    std::string joined;
    for (const std::string& part : held) joined += part;
    if (std::string((*got)->begin(), (*got)->end()) != joined || joined.size() > kMaxBytes) std::abort();
    held.clear();
  }
  if (segments.open_calls() > kWindows.size() * kOpenPerWindow) std::abort();
  return 0;
}
