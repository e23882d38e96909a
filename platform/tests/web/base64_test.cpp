/*
 * Checks strict base64 decoding. A table of inputs must yield either exact bytes or an error, and
 * base64_decoded_size must agree with base64_decode on both the size and the error text, so a
 * buffer can be sized, or input rejected, without decoding. A two-mebibyte round trip checks that
 * encoding and decoding agree. Base64Decoder is driven through buffers of many sizes to show that
 * its pieces join back into the whole.
 */
#include "platform/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Row {
  const char* name;
  std::string input;
  std::optional<std::string> bytes;  // none: an error is expected
};

class Base64Decode : public ::testing::TestWithParam<Row> {};

TEST_P(Base64Decode, DecodesStrictly) {
  const Row& row = GetParam();
  auto decoded = platform::base64_decode(row.input);
  auto size = platform::base64_decoded_size(row.input);
  if (!row.bytes) {
    // The message is built only when the assertion fails, which is exactly when decoded holds
    // bytes, so dereferencing it there is sound.
    ASSERT_FALSE(decoded.has_value()) << "decoded to " << decoded->size() << " bytes";
    EXPECT_FALSE(decoded.error().empty());
    // The check alone finds the very same fault.
    ASSERT_FALSE(size.has_value());
    EXPECT_EQ(size.error(), decoded.error());
    return;
  }
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *row.bytes);
  ASSERT_TRUE(size.has_value()) << size.error();
  EXPECT_EQ(*size, row.bytes->size());
}

// Only the standard alphabet with exact padding is accepted. Missing, surplus or misplaced
// padding, nonzero unused bits, URL-safe symbols, whitespace and non-ASCII bytes are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Rows, Base64Decode,
    ::testing::Values(Row{"Empty", "", std::string()}, Row{"OneZeroByte", "AA==", std::string(1, '\0')},
                      Row{"UnusedBitsSetOneByte", "AB==", std::nullopt},
                      Row{"UnusedBitsSetTwoBytes", "AAB=", std::nullopt}, Row{"TwoBytes", "QUI=", std::string("AB")},
                      Row{"ThreeBytes", "QUJD", std::string("ABC")},
                      Row{"SeveralGroups", "aGVsbG8gd29ybGQ=", std::string("hello world")},
                      Row{"AllAlphabet", "+/+/", std::string("\xfb\xff\xbf")},
                      Row{"MissingPadding", "QUI", std::nullopt}, Row{"MissingBothPads", "QQ", std::nullopt},
                      Row{"SurplusPadding", "QUI==", std::nullopt}, Row{"ThreePads", "Q===", std::nullopt},
                      Row{"LoneSymbolGroup", "QUJDR===", std::nullopt},
                      Row{"PaddingThenData", "QQ==QUJD", std::nullopt}, Row{"PaddingInsideGroup", "Q=JD", std::nullopt},
                      Row{"UrlSafeAlphabet", "-_-_", std::nullopt}, Row{"LineBreakInside", "QUJD\nQUJD", std::nullopt},
                      Row{"LeadingBlank", " QUJD", std::nullopt}, Row{"TrailingNewline", "QUJD\n", std::nullopt},
                      Row{"NonAscii", "QUJ\xc3\xa9", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Base64DecodeLarge, RoundTripsTwoMebibytes) {
  std::string bytes(2 * 1024 * 1024 + 1, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 3);
  const std::string text = platform::base64_encode(bytes);
  auto decoded = platform::base64_decode(text);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  // EXPECT_TRUE on == avoids printing two mebibytes when the check fails.
  EXPECT_TRUE(std::string(decoded->begin(), decoded->end()) == bytes);
}

// Any room from one group up gives the same bytes, piece by piece, with the
// padded group last.
class Base64Pieces : public ::testing::TestWithParam<std::size_t> {};

TEST_P(Base64Pieces, DecodeToTheWholeText) {
  // Lengths 0 through 5, and 299 to 301, cover every remainder modulo 3 at both small and larger
  // sizes.
  for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 299u, 300u, 301u, 65536u}) {
    std::string bytes(length, '\0');
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    const std::string text = platform::base64_encode(bytes);
    ASSERT_EQ(platform::base64_decoded_size(text), length);
    platform::Base64Decoder decoder(text);
    std::vector<std::uint8_t> room(GetParam());
    std::string got;
    while (const std::size_t n = decoder.decode_into(room)) {
      EXPECT_LE(n, room.size());
      got.append(reinterpret_cast<const char*>(room.data()), n);
    }
    // Once decode_into has returned 0, it must keep returning 0.
    EXPECT_EQ(decoder.decode_into(room), 0u);
    EXPECT_TRUE(got == bytes) << "length " << length << ", room " << GetParam();
  }
}

// The room sizes run from 3 bytes to a mebibyte and include sizes that are not multiples of 3.
INSTANTIATE_TEST_SUITE_P(Room, Base64Pieces, ::testing::Values(3u, 4u, 5u, 6u, 7u, 300u, 65535u, 65536u, 1u << 20));

}  // namespace
