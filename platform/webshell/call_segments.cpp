/*
 * Joins a call body sent in numbered segments. A header "id index count" is parsed first; add()
 * then gathers segments under a key of window, origin, call and id, in strict order, until the
 * last one yields the whole body. One mutex guards the map of open calls, and each add first drops
 * calls idle past the limit.
 */
#include "platform/detail/call_segments.hpp"

#include <algorithm>
#include <charconv>

#include "platform/ascii.hpp"

namespace platform::detail {

namespace {

// One to four digits with no leading zero: "0" and "12" are taken, "007" and "12345" are refused,
// so no value exceeds 9999.
std::optional<std::size_t> decimal(std::string_view text) {
  std::size_t value = 0;
  if (text.empty() || text.size() > 4 || (text.size() > 1 && text[0] == '0')) {
    return std::nullopt;
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

// NUL separators keep the parts apart, so window "ab" with origin "c" never shares a key with
// window "a" and origin "bc".
std::string key_of(std::string_view window, std::string_view origin, std::string_view call, std::string_view id) {
  std::string key;
  key.reserve(window.size() + origin.size() + call.size() + id.size() + 3);
  key.append(window).append(1, '\0').append(origin).append(1, '\0').append(call).append(1, '\0').append(id);
  return key;
}

}  // namespace

// The header is exactly "id index count" with single spaces, e.g. "k3 1 4" for the second of four
// segments; the id is 1 to 32 lower-case letters or digits, and anything after the count makes it
// fail.
std::optional<CallSegment> parse_call_segment(std::string_view header) {
  const std::size_t first = header.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : header.find(' ', first + 1);
  if (second == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view id = header.substr(0, first);
  if (id.empty() || id.size() > 32 ||
      !std::all_of(id.begin(), id.end(), [](char c) { return is_ascii_digit(c) || (c >= 'a' && c <= 'z'); })) {
    return std::nullopt;
  }
  auto index = decimal(header.substr(first + 1, second - first - 1));
  auto count = decimal(header.substr(second + 1));
  // A count from 1 to MAX_CALL_SEGMENTS, and an index below it.
  if (!index || !count || *count == 0 || *count > MAX_CALL_SEGMENTS || *index >= *count) {
    return std::nullopt;
  }
  return CallSegment{std::string(id), *index, *count};
}

// Only calls idle strictly longer than the limit are dropped.
void CallSegments::drop_idle(Clock::time_point now) {
  std::erase_if(open_, [&](const auto& entry) { return now - entry.second.last > limits_.idle_limit; });
}

// Returns an error, an empty optional while segments are still due, or the whole body once the
// last arrives. A one-segment call never enters the map and is checked only for size. Any error
// after a call has begun drops it, so its later segments fail as not begun.
Result<std::optional<std::vector<std::uint8_t>>> CallSegments::add(std::string_view window, std::string_view origin,
                                                                   std::string_view call, const CallSegment& segment,
                                                                   std::vector<std::uint8_t> bytes,
                                                                   Clock::time_point now) {
  std::lock_guard lock(mutex_);
  drop_idle(now);
  const std::string key = key_of(window, origin, call, segment.id);
  auto found = open_.find(key);
  if (found == open_.end()) {
    if (segment.index != 0) {
      return fail("a segment of a call that was not begun, or was dropped");
    }
    if (segment.count == 1) {
      if (bytes.size() > limits_.max_bytes) {
        return fail(limits_.too_large_text);
      }
      return std::optional<std::vector<std::uint8_t>>(std::move(bytes));
    }
    const auto begun =
        std::count_if(open_.begin(), open_.end(), [&](const auto& entry) { return entry.second.window == window; });
    if (static_cast<std::size_t>(begun) >= limits_.max_open_per_window) {
      return fail("too many calls in segments at once");
    }
    // The first segment must have index 0; index 0 is then checked against next below and
    // accepted.
    found = open_.emplace(key, Open{std::string(window), {}, 0, segment.count, now}).first;
  }
  Open& open = found->second;
  // A repeated, skipped or recounted segment ends the whole call, not just that segment.
  if (segment.index != open.next || segment.count != open.count) {
    open_.erase(found);
    return fail("a segment of the call came out of order");
  }
  if (open.body.size() + bytes.size() > limits_.max_bytes) {
    open_.erase(found);
    return fail(limits_.too_large_text);
  }
  if (open.body.empty()) {
    // Segments but the last are cut alike, so their sizes are near one
    // another: room for all at once, so that joining seldom moves what is
    // already held.
    open.body.reserve(std::min(limits_.max_bytes, bytes.size() * open.count));
  }
  open.body.insert(open.body.end(), bytes.begin(), bytes.end());
  open.last = now;
  // next reaching count means every segment has arrived; the entry is erased once its body is
  // moved out.
  if (++open.next < open.count) {
    return std::optional<std::vector<std::uint8_t>>();
  }
  std::vector<std::uint8_t> whole = std::move(open.body);
  open_.erase(found);
  return std::optional<std::vector<std::uint8_t>>(std::move(whole));
}

// Drops every call a window had begun, whatever its origin or id.
void CallSegments::drop_window(std::string_view window) {
  std::lock_guard lock(mutex_);
  std::erase_if(open_, [&](const auto& entry) { return entry.second.window == window; });
}

std::size_t CallSegments::open_calls() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

}  // namespace platform::detail
