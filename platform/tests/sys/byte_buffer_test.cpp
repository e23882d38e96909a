// The body buffer: fixed room, appends that never move what it holds.
#include <gtest/gtest.h>

#include <string>

#include "platform/byte_buffer.hpp"

namespace {

TEST(ByteBuffer, TakesWhatFitsAndNeverMoves) {
  platform::ByteBuffer buffer;
  EXPECT_FALSE(buffer.reserved());
  ASSERT_TRUE(buffer.reserve(10, 4));
  const char* first = buffer.view().data();
  EXPECT_EQ(buffer.append("abcd"), 4u);
  EXPECT_EQ(buffer.append("efghijkl"), 6u);  // room for six more only
  EXPECT_EQ(buffer.append("m"), 0u);
  EXPECT_EQ(buffer.view(), "abcdefghij");
  EXPECT_EQ(buffer.view().data(), first);
  EXPECT_FALSE(buffer.reserve(20));  // once only

  platform::ByteBuffer moved(std::move(buffer));
  EXPECT_EQ(moved.view(), "abcdefghij");
  EXPECT_EQ(moved.view().data(), first);
  EXPECT_FALSE(buffer.reserved());  // NOLINT: moved-from is empty by contract
}

TEST(ByteBuffer, LargeRoomCostsNothingUntilFilled) {
  platform::ByteBuffer buffer;
  ASSERT_TRUE(buffer.reserve(std::size_t{1} << 30));  // 1 GiB of address space
  std::string piece(1 << 20, 'x');
  EXPECT_EQ(buffer.append(piece), piece.size());
  EXPECT_EQ(buffer.size(), piece.size());
}

}  // namespace
