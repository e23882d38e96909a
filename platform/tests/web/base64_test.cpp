#include "platform/base64.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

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
  if (!row.bytes) {
    ASSERT_FALSE(decoded.has_value()) << "decoded to " << decoded->size() << " bytes";
    EXPECT_FALSE(decoded.error().empty());
    return;
  }
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *row.bytes);
}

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
  EXPECT_TRUE(std::string(decoded->begin(), decoded->end()) == bytes);
}

}  // namespace
