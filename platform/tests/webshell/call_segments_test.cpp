// Calls in segments: the header, joining in order, and everything that ends a
// call early (order, another window, origin or command, size, how many are
// open, idleness, a closed window).
#include "platform/detail/call_segments.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using platform::detail::CallSegment;
using platform::detail::CallSegmentLimits;
using platform::detail::CallSegments;
using platform::detail::parse_call_segment;
using Clock = CallSegments::Clock;

constexpr std::string_view A = "https://app.exemplo";

// Byte body from text, one byte per character.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// What one segment came to: "kept" until the last, "call <body>" with the
// whole call, or "error <text>".
std::string outcome(const platform::Result<std::optional<std::vector<std::uint8_t>>>& got) {
  // A failed add is reported by its error text, so each expectation below reads as one string.
  if (!got) {
    return "error " + got.error();
  }
  // An empty optional means the segment was accepted and the call waits; a filled one is the whole
  // call, its bytes read back as characters after "call ".
  return *got ? "call " + std::string((*got)->begin(), (*got)->end()) : "kept";
}

// 10 bytes per call, 2 open calls per window, 60 seconds of idleness, and "big" as the size error.
CallSegmentLimits limits() {
  return {.max_bytes = 10, .max_open_per_window = 2, .idle_limit = std::chrono::seconds(60), .too_large_text = "big"};
}

// Accepted headers need a lowercase id, single spaces, decimal index and count without sign,
// prefix or leading zero, a count from 1 to 256 and an index below it; 257 and 99999 fail as
// counts.
TEST(CallSegments, TheHeader) {
  struct Row {
    const char* header;
    bool valid;
    std::size_t index, count;
  };
  // The id may be 32 characters long but not 33.
  const std::string longest(32, 'a');
  const Row rows[] = {
      {"a1 0 3", true, 0, 3},   {"z 2 3", true, 2, 3},    {"q 0 1", true, 0, 1},   {"q 255 256", true, 255, 256},
      {"", false, 0, 0},        {"a", false, 0, 0},       {"a 0", false, 0, 0},    {"A 0 2", false, 0, 0},
      {"a-b 0 2", false, 0, 0}, {"a 1 1", false, 0, 0},   {"a 0 0", false, 0, 0},  {"a 00 2", false, 0, 0},
      {"a -1 2", false, 0, 0},  {"a 0 257", false, 0, 0}, {"a  0 1", false, 0, 0}, {"a 0 1 ", false, 0, 0},
      {"a 0x1 2", false, 0, 0}, {" a 0 1", false, 0, 0},  {"a 0 +1", false, 0, 0}, {"a 0 99999", false, 0, 0},
  };
  for (const Row& row : rows) {
    auto segment = parse_call_segment(row.header);
    // The header is attached to each failure so the offending row is named.
    ASSERT_EQ(segment.has_value(), row.valid) << row.header;
    if (segment) {
      EXPECT_EQ(segment->index, row.index) << row.header;
      EXPECT_EQ(segment->count, row.count) << row.header;
    }
  }
  EXPECT_TRUE(parse_call_segment(longest + " 0 2"));
  EXPECT_FALSE(parse_call_segment(longest + "a 0 2"));
}

TEST(CallSegments, JoinsInOrderAndLetsGo) {
  CallSegments segments(limits());
  // Segments 0 and 1 of three are kept; the call stays open until index 2 arrives and is then
  // released.
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"c1", 0, 3}, bytes("ab"))), "kept");
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"c1", 1, 3}, bytes("cd"))), "kept");
  EXPECT_EQ(segments.open_calls(), 1u);
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"c1", 2, 3}, bytes("e"))), "call abcde");
  EXPECT_EQ(segments.open_calls(), 0u);
  // A one-segment call is returned whole at once and never stays open.
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"c2", 0, 1}, bytes("xyz"))), "call xyz");
  EXPECT_EQ(segments.open_calls(), 0u);
}

TEST(CallSegments, WhatEndsACall) {
  CallSegments segments(limits());
  // Error text for any segment that finds no open call under its window, origin, command and id.
  const std::string unbegun = "error a segment of a call that was not begun, or was dropped";
  // Out of order: the call ends, and what follows finds nothing to continue.
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"o", 0, 3}, bytes("a"))), "kept");
  // Skipping index 1 ends call o, so the late index 1 below finds nothing.
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"o", 2, 3}, bytes("c"))),
            "error a segment of the call came out of order");
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"o", 1, 3}, bytes("b"))), unbegun);

  // Another count for the same call.
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"n", 0, 3}, bytes("a"))), "kept");
  // A changed count is reported with the same out-of-order text.
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"n", 1, 4}, bytes("b"))),
            "error a segment of the call came out of order");

  // Only the same window, origin and command continue a call.
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"k", 0, 2}, bytes("a"))), "kept");
  // Each of these three differs from call k in only one of window, command or origin, and none
  // disturbs it: the real second segment still completes "ab".
  EXPECT_EQ(outcome(segments.add("vendedor", A, "cmd", {"k", 1, 2}, bytes("X"))), unbegun);
  EXPECT_EQ(outcome(segments.add("main", A, "other", {"k", 1, 2}, bytes("X"))), unbegun);
  EXPECT_EQ(outcome(segments.add("main", "https://outro.exemplo", "cmd", {"k", 1, 2}, bytes("X"))), unbegun);
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"k", 1, 2}, bytes("b"))), "call ab");

  // Larger than the limit, in segments or whole.
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"s", 0, 2}, bytes("123456"))), "kept");
  // 6 plus 5 bytes is 11, over the 10-byte limit.
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"s", 1, 2}, bytes("78901"))), "error big");
  // Over the limit in a single segment gives the same error.
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"w", 0, 1}, bytes("12345678901"))), "error big");
  // Zero open calls means calls n and s were dropped along with o.
  EXPECT_EQ(segments.open_calls(), 0u);
}

TEST(CallSegments, OpenCallsPerWindowAndIdleness) {
  CallSegments segments(limits());
  const Clock::time_point start = Clock::now();
  // Times are whole-second offsets from one start, so the idle limit is tested without waiting.
  const auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"a", 0, 2}, bytes("x"), at(0))), "kept");
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"b", 0, 3}, bytes("x"), at(0))), "kept");
  // A third open call in main exceeds max_open_per_window.
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"c", 0, 2}, bytes("x"), at(0))),
            "error too many calls in segments at once");
  // Another origin in the same window counts against the same quota.
  EXPECT_EQ(outcome(segments.add("main", "https://outro.exemplo", "cmd", {"d", 0, 2}, bytes("x"), at(0))),
            "error too many calls in segments at once");
  EXPECT_EQ(outcome(segments.add("vendedor", A, "cmd", {"c", 0, 2}, bytes("x"), at(0))), "kept");  // its own count

  // A call whose next segment is late is dropped; the one kept busy goes on.
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"b", 1, 3}, bytes("y"), at(50))), "kept");
  // At 61 s call a has been idle 61 s, over the limit, and is reported as dropped.
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"a", 1, 2}, bytes("y"), at(61))),
            "error a segment of a call that was not begun, or was dropped");
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"b", 2, 3}, bytes("z"), at(61))), "call xyz");
  // Zero also means vendedor's call c, idle since 0, was dropped by 61 s.
  EXPECT_EQ(segments.open_calls(), 0u);
}

TEST(CallSegments, AClosedWindowsCallsAreLetGo) {
  CallSegments segments(limits());
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"a", 0, 2}, bytes("x"))), "kept");
  EXPECT_EQ(outcome(segments.add("vendedor", A, "cmd", {"a", 0, 2}, bytes("x"))), "kept");
  // Dropping main releases only its own calls.
  segments.drop_window("main");
  EXPECT_EQ(segments.open_calls(), 1u);
  EXPECT_EQ(outcome(segments.add("main", A, "cmd", {"a", 1, 2}, bytes("y"))),
            "error a segment of a call that was not begun, or was dropped");
  // The same id a in another window completes normally.
  EXPECT_EQ(outcome(segments.add("vendedor", A, "cmd", {"a", 1, 2}, bytes("y"))), "call xy");
}

}  // namespace
