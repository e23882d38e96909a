#include <gtest/gtest.h>

#include "platform/text.hpp"

namespace {

// Shared by both suites: input is the UTF-8 text passed in and expected the exact result.
struct Row {
  const char* name;
  std::string input;
  std::string expected;
};

class UnicodeLower : public ::testing::TestWithParam<Row> {};
TEST_P(UnicodeLower, LowerCases) { EXPECT_EQ(platform::unicode_lower(GetParam().input), GetParam().expected); }

// In FinalSigma only the last capital sigma, which ends the word, takes the final form; the
// earlier letters take their plain lower-case forms. In InvalidUtf8Kept the ASCII letters are
// lowered around the kept bytes.
INSTANTIATE_TEST_SUITE_P(Rows, UnicodeLower,
                         ::testing::Values(Row{"Ascii", "HP_LaserJet Pro-400", "hp_laserjet pro-400"},
                                           Row{"Accented", "T\xc3\x89RMICA", "t\xc3\xa9rmica"},
                                           // U+0130 becomes "i" with U+0307 COMBINING DOT ABOVE.
                                           Row{"DottedCapitalI", "\xc4\xb0", "i\xcc\x87"},
                                           // U+1E9E CAPITAL SHARP S becomes U+00DF.
                                           Row{"CapitalSharpS", "\xe1\xba\x9e", "\xc3\x9f"},
                                           // Greek final sigma takes its final form.
                                           Row{"FinalSigma", "\xce\x9f\xce\x94\xce\x9f\xce\xa3",
                                               "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},
                                           Row{"InvalidUtf8Kept",
                                               "A\xff"
                                               "B\xc3",
                                               "a\xff"
                                               "b\xc3"},
                                           Row{"Empty", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

// Reuses Row, with input as the text to trim.
class TrimWhiteSpace : public ::testing::TestWithParam<Row> {};
TEST_P(TrimWhiteSpace, TrimsBothEnds) { EXPECT_EQ(platform::trim_white_space(GetParam().input), GetParam().expected); }

// Trimming stops at the first code point on each side that lacks White_Space. So inner blanks, a
// no-break space among them, stay, and text made only of white space becomes empty.
INSTANTIATE_TEST_SUITE_P(Rows, TrimWhiteSpace,
                         ::testing::Values(Row{"Blanks", "  EPSON \t\r\n", "EPSON"},
                                           Row{"NextLine",
                                               "\xc2\x85"
                                               "EPSON\xc2\x85",
                                               "EPSON"},
                                           Row{"NoBreakSpace",
                                               "\xc2\xa0"
                                               "EPSON\xc2\xa0",
                                               "EPSON"},
                                           Row{"LineSeparator",
                                               "\xe2\x80\xa8"
                                               "EPSON",
                                               "EPSON"},
                                           Row{"IdeographicSpace", "EPSON\xe3\x80\x80", "EPSON"},
                                           Row{"InnerKept", " a \xc2\xa0 b ", "a \xc2\xa0 b"},
                                           // U+200B ZERO WIDTH SPACE has no White_Space property.
                                           Row{"ZeroWidthSpaceKept",
                                               "\xe2\x80\x8b"
                                               "a",
                                               "\xe2\x80\x8b"
                                               "a"},
                                           Row{"OnlyWhiteSpace", " \xc2\xa0\n", ""},
                                           Row{"InvalidUtf8Kept", "\xff a \xff", "\xff a \xff"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
