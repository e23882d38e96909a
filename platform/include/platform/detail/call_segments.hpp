#pragma once
// Calls that come in segments. The page script sends a large body as several
// requests, each checked like a whole call, so that the engine never hands
// the shell one huge request on its main thread; the segments are joined here
// in order, and the last one carries the call.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform::detail {

// The request header that marks a segment: "<id> <index> <count>", the id of
// 1 to 32 characters [0-9a-z], index < count <= `MAX_CALL_SEGMENTS`.
inline constexpr std::string_view CALL_SEGMENT_HEADER = "webshell-call-segment";
inline constexpr std::size_t MAX_CALL_SEGMENTS = 256;

struct CallSegment {
  std::string id;
  std::size_t index = 0;
  std::size_t count = 0;
};

// The header's segment, or none when it is not one.
[[nodiscard]] std::optional<CallSegment> parse_call_segment(std::string_view header);

struct CallSegmentLimits {
  std::size_t max_bytes = 0;            // of one call, all segments together
  std::size_t max_open_per_window = 4;  // calls begun and not finished
  std::chrono::seconds idle_limit{60};  // a call whose next segment has not come by then is dropped
  std::string too_large_text = "the call is too large";
};

// Thread-safe.
class CallSegments {
 public:
  using Clock = std::chrono::steady_clock;
  explicit CallSegments(CallSegmentLimits limits) : limits_(limits) {}

  // Adds one segment of a call from a page of `window` at `origin` to the
  // command `call`; a call is continued only by the same window, origin,
  // command and id. Gives the whole body once the last segment has come, none
  // before; an error ends the call (its segments are let go).
  Result<std::optional<std::vector<std::uint8_t>>> add(std::string_view window, std::string_view origin,
                                                       std::string_view call, const CallSegment& segment,
                                                       std::vector<std::uint8_t> bytes,
                                                       Clock::time_point now = Clock::now());
  // Lets go of the calls a window has begun: it is gone, and so are they.
  void drop_window(std::string_view window);
  [[nodiscard]] std::size_t open_calls() const;

 private:
  struct Open {
    std::string window;
    std::vector<std::uint8_t> body;
    std::size_t next = 0;
    std::size_t count = 0;
    Clock::time_point last;
  };
  void drop_idle(Clock::time_point now);

  const CallSegmentLimits limits_;
  mutable std::mutex mutex_;
  std::map<std::string, Open, std::less<>> open_;  // by window, origin, command and id
};

}  // namespace platform::detail
