// Calls in pieces: the header, joining in order, and everything that ends a
// call early (order, another window, origin or command, size, how many are
// open, idleness, a closed window).
#include "platform/detail/call_pieces.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::detail::CallPiece;
using platform::detail::CallPieceLimits;
using platform::detail::CallPieces;
using platform::detail::parse_call_piece;
using Clock = CallPieces::Clock;

// Origin for every call in these tests; a piece from any other origin does not continue a call
// begun from it.
constexpr std::string_view A = "https://app.exemplo";

// Turns text into the byte body a piece carries, one byte per character, so joined results compare
// as bytes.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Small limits make each end reachable with a few bytes: at most 10 bytes per call, 2 unfinished
// calls per window, 60 seconds of idleness, and "big" as the size error.
CallPieceLimits limits() {
  return {.max_bytes = 10, .max_open_per_window = 2, .idle_limit = std::chrono::seconds(60), .too_large_text = "big"};
}

// The rows pin the header grammar: a lowercase id, then index and count in plain decimal, one
// space apart, with count from 1 to 256 and index below count; doubled, leading or trailing
// blanks, signs, hex and leading zeros are refused.
TEST(CallPieces, TheHeader) {
  struct Row {
    const char* header;
    bool valid;
    std::size_t index, count;
  };
  // An id of 32 characters is the longest accepted; one more letter is refused.
  const std::string longest(32, 'a');
  // For refused rows the index and count are fillers, read only when parsing succeeds.
  const Row rows[] = {
      {"a1 0 3", true, 0, 3},   {"z 2 3", true, 2, 3},    {"q 0 1", true, 0, 1},   {"q 255 256", true, 255, 256},
      {"", false, 0, 0},        {"a", false, 0, 0},       {"a 0", false, 0, 0},    {"A 0 2", false, 0, 0},
      {"a-b 0 2", false, 0, 0}, {"a 1 1", false, 0, 0},   {"a 0 0", false, 0, 0},  {"a 00 2", false, 0, 0},
      {"a -1 2", false, 0, 0},  {"a 0 257", false, 0, 0}, {"a  0 1", false, 0, 0}, {"a 0 1 ", false, 0, 0},
      {"a 0x1 2", false, 0, 0}, {" a 0 1", false, 0, 0},  {"a 0 +1", false, 0, 0}, {"a 0 99999", false, 0, 0},
  };
  for (const Row& row : rows) {
    auto piece = parse_call_piece(row.header);
    // The header is streamed into each failure so a broken row names itself.
    ASSERT_EQ(piece.has_value(), row.valid) << row.header;
    if (piece) {
      EXPECT_EQ(piece->index, row.index) << row.header;
      EXPECT_EQ(piece->count, row.count) << row.header;
    }
  }
  EXPECT_TRUE(parse_call_piece(longest + " 0 2"));
  EXPECT_FALSE(parse_call_piece(longest + "a 0 2"));
}

TEST(CallPieces, JoinsInOrderAndLetsGo) {
  CallPieces pieces(limits());
  // add returns a result whose value is empty while the call waits and holds the joined bytes
  // after the last piece, so first && !*first means accepted and still open.
  auto first = pieces.add("main", A, "cmd", {"c1", 0, 3}, bytes("ab"));
  ASSERT_TRUE(first && !*first);
  auto second = pieces.add("main", A, "cmd", {"c1", 1, 3}, bytes("cd"));
  ASSERT_TRUE(second && !*second);
  EXPECT_EQ(pieces.open_calls(), 1u);
  auto last = pieces.add("main", A, "cmd", {"c1", 2, 3}, bytes("e"));
  ASSERT_TRUE(last && *last);
  EXPECT_EQ(**last, bytes("abcde"));
  // Finishing a call releases it.
  EXPECT_EQ(pieces.open_calls(), 0u);

  // A count of 1 completes on its first piece and is never open.
  auto alone = pieces.add("main", A, "cmd", {"c2", 0, 1}, bytes("xyz"));
  ASSERT_TRUE(alone && *alone);
  EXPECT_EQ(**alone, bytes("xyz"));
  EXPECT_EQ(pieces.open_calls(), 0u);
}

TEST(CallPieces, WhatEndsACall) {
  CallPieces pieces(limits());
  // Out of order: the call ends, and what follows finds nothing to continue.
  ASSERT_TRUE(pieces.add("main", A, "cmd", {"o", 0, 3}, bytes("a")));
  // Index 2 right after 0 skips 1; the whole call is thrown away, so index 1 at the next line
  // fails instead of filling the gap.
  auto skipped = pieces.add("main", A, "cmd", {"o", 2, 3}, bytes("c"));
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error(), "a piece of the call came out of order");
  EXPECT_FALSE(pieces.add("main", A, "cmd", {"o", 1, 3}, bytes("b")));
  EXPECT_EQ(pieces.open_calls(), 0u);

  // Another count for the same call.
  ASSERT_TRUE(pieces.add("main", A, "cmd", {"n", 0, 3}, bytes("a")));
  // A piece claiming 4 pieces for a call begun with 3 is refused; the zero open calls at the end
  // show that call was dropped too.
  EXPECT_FALSE(pieces.add("main", A, "cmd", {"n", 1, 4}, bytes("b")));

  // Only the same window, origin and command continue a call.
  ASSERT_TRUE(pieces.add("main", A, "cmd", {"k", 0, 2}, bytes("a")));
  // The same id, origin and command from window vendedor is treated as unknown; like the next two
  // mismatches it leaves main's call intact, so the real second piece still completes it.
  auto stranger = pieces.add("vendedor", A, "cmd", {"k", 1, 2}, bytes("X"));
  ASSERT_FALSE(stranger);
  EXPECT_EQ(stranger.error(), "a piece of a call that was not begun, or was dropped");
  EXPECT_FALSE(pieces.add("main", A, "other", {"k", 1, 2}, bytes("X")));
  EXPECT_FALSE(pieces.add("main", "https://outro.exemplo", "cmd", {"k", 1, 2}, bytes("X")));
  auto own = pieces.add("main", A, "cmd", {"k", 1, 2}, bytes("b"));
  ASSERT_TRUE(own && *own);
  EXPECT_EQ(**own, bytes("ab"));

  // Larger than the limit, in pieces or whole.
  ASSERT_TRUE(pieces.add("main", A, "cmd", {"s", 0, 2}, bytes("123456")));
  // 6 bytes plus 5 make 11, one over max_bytes, so the call fails with the configured text and is
  // dropped.
  auto big = pieces.add("main", A, "cmd", {"s", 1, 2}, bytes("78901"));
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), "big");
  // A single 11-byte piece is refused the same way, and nothing is left open.
  EXPECT_FALSE(pieces.add("main", A, "cmd", {"w", 0, 1}, bytes("12345678901")));
  EXPECT_EQ(pieces.open_calls(), 0u);
}

// The add overload taking a time point lets the test set the clock, so idleness is checked without
// waiting.
TEST(CallPieces, OpenCallsPerWindowAndIdleness) {
  CallPieces pieces(limits());
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(pieces.add("main", A, "cmd", {"a", 0, 2}, bytes("x"), start));
  ASSERT_TRUE(pieces.add("main", A, "cmd", {"b", 0, 3}, bytes("x"), start));
  // Calls a and b already fill main's 2 slots.
  auto third = pieces.add("main", A, "cmd", {"c", 0, 2}, bytes("x"), start);
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), "too many calls in pieces at once");
  // The quota is per window, not per origin: another origin in main is refused too.
  EXPECT_FALSE(pieces.add("main", "https://outro.exemplo", "cmd", {"d", 0, 2}, bytes("x"), start));
  EXPECT_TRUE(pieces.add("vendedor", A, "cmd", {"c", 0, 2}, bytes("x"), start));  // another window's own count

  // A call whose next piece is late is dropped; the one kept busy goes on.
  ASSERT_TRUE(pieces.add("main", A, "cmd", {"b", 1, 3}, bytes("y"), start + std::chrono::seconds(50)));
  // At 61 s, a has been idle past the 60 s limit; b has been idle only 11 s.
  auto late = pieces.add("main", A, "cmd", {"a", 1, 2}, bytes("y"), start + std::chrono::seconds(61));
  ASSERT_FALSE(late);
  auto busy = pieces.add("main", A, "cmd", {"b", 2, 3}, bytes("z"), start + std::chrono::seconds(61));
  ASSERT_TRUE(busy && *busy);
  EXPECT_EQ(**busy, bytes("xyz"));
  // Vendedor's call c, idle since start, no longer counts either, though no piece of it came late.
  EXPECT_EQ(pieces.open_calls(), 0u);
}

TEST(CallPieces, AClosedWindowsCallsAreLetGo) {
  CallPieces pieces(limits());
  ASSERT_TRUE(pieces.add("main", A, "cmd", {"a", 0, 2}, bytes("x")));
  ASSERT_TRUE(pieces.add("vendedor", A, "cmd", {"a", 0, 2}, bytes("x")));
  // Only main's calls go; vendedor's call with the same id stays open.
  pieces.drop_window("main");
  EXPECT_EQ(pieces.open_calls(), 1u);
  EXPECT_FALSE(pieces.add("main", A, "cmd", {"a", 1, 2}, bytes("y")));
  // Ids are kept apart per window, so vendedor's call a still completes.
  auto other = pieces.add("vendedor", A, "cmd", {"a", 1, 2}, bytes("y"));
  ASSERT_TRUE(other && *other);
  EXPECT_EQ(**other, bytes("xy"));
}

}  // namespace
