// UTF-8 decoding with replacement (one U+FFFD per maximal invalid subpart,
// as a browser's TextDecoder gives) and percent-decoding.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.hpp"

namespace {

struct LossyCase {
  const char* name;
  std::string bytes;
  std::string expected;
};

// U+FFFD encoded in UTF-8, which each invalid subpart becomes.
const std::string R = "\xEF\xBF\xBD";

class Utf8Lossy : public testing::TestWithParam<LossyCase> {};

TEST_P(Utf8Lossy, ReplacesMaximalSubparts) { EXPECT_EQ(platform::utf8_lossy(GetParam().bytes), GetParam().expected); }

// A maximal subpart is the longest prefix of a valid sequence. The truncated E2 82 gives one R,
// while C0 80 gives two because C0 never starts a sequence, and ED A0 80 gives three because A0
// cannot follow ED. In BadSecondByteStartsNext only E2 is replaced, and C3 A9 decodes as its own
// sequence.
const LossyCase kLossyCases[] = {
    {"ValidUnchanged", "a\xC3\xA9\xE2\x98\x83\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x98\x83\xF0\x9F\x98\x80"},
    {"LoneContinuation",
     "a\x80"
     "b",
     "a" + R + "b"},
    {"TruncatedThreeByte", "\xE2\x82", R},
    {"TruncatedThenAscii",
     "\xE2\x82"
     "A",
     R + "A"},
    {"TruncatedFourByte", "\xF0\x9F\x98", R},
    {"OverlongTwoByte", "\xC0\x80", R + R},
    {"OverlongThreeByte", "\xE0\x80\x80", R + R + R},
    {"OverlongFourByte", "\xF0\x80\x80\x80", R + R + R + R},
    {"Surrogate", "\xED\xA0\x80", R + R + R},
    {"AboveMaximum", "\xF4\x90\x80\x80", R + R + R + R},
    {"FiveByteForm", "\xF8\x88\x80\x80\x80", R + R + R + R + R},
    {"InvalidLeadBytes", "\xFE\xFF", R + R},
    {"BadSecondByteStartsNext", "\xE2\xC3\xA9", R + "\xC3\xA9"},
    {"EmbeddedNulKept", std::string("a\0b", 3), std::string("a\0b", 3)},
};

INSTANTIATE_TEST_SUITE_P(Table, Utf8Lossy, testing::ValuesIn(kLossyCases),
                         [](const testing::TestParamInfo<LossyCase>& info) { return std::string(info.param.name); });

// Only % followed by two hex digits decodes; anything else, including %% and a final %, stays as
// is. + is left alone, and %00 yields a real NUL byte, hence the one-byte string.
TEST(PercentDecode, DecodesValidEscapesOnly) {
  EXPECT_EQ(platform::percent_decode("%41%62%zz%4"), "Ab%zz%4");
  EXPECT_EQ(platform::percent_decode("%%41%"), "%A%");
  EXPECT_EQ(platform::percent_decode("%C3%A9+"), "\xC3\xA9+");
  EXPECT_EQ(platform::percent_decode("%00"), std::string("\0", 1));
  EXPECT_EQ(platform::percent_decode(""), "");
}

}  // namespace
