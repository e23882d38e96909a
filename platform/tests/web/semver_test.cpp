/*
 * Checks parse_semver against strict version text: three dot-separated numbers without leading
 * zeros, each fitting in 64 bits, then optional - pre-release and + build parts made of non-empty
 * identifiers. Accepted text must compare equal to the expected SemVer and print back unchanged
 * through to_string. Refused text must yield an error that quotes the input.
 */
#include "platform/semver.hpp"

#include <gtest/gtest.h>

namespace {

struct Row {
  const char* name;
  const char* text;
  bool valid;
  // Refused rows leave expected value-initialised; it is compared only for valid rows.
  platform::SemVer expected{};
};

class SemVerParse : public ::testing::TestWithParam<Row> {};

TEST_P(SemVerParse, ParsesOrRefuses) {
  const Row& row = GetParam();
  auto parsed = platform::parse_semver(row.text);
  if (!row.valid) {
    // The streamed message is built only when the assertion fails, that is when parsed holds a
    // value, so the dereference happens only then.
    ASSERT_FALSE(parsed.has_value()) << "accepted as " << platform::to_string(*parsed);
    EXPECT_NE(parsed.error().find(row.text), std::string::npos) << parsed.error();
    return;
  }
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  EXPECT_EQ(*parsed, row.expected);
  EXPECT_EQ(platform::to_string(*parsed), row.text);
}

// Max64 is the largest uint64 value and Overflow adds one to it. Build identifiers may keep
// leading zeros (001), but numeric pre-release ones may not (01).
INSTANTIATE_TEST_SUITE_P(
    Rows, SemVerParse,
    ::testing::Values(
        Row{"Plain", "0.1.7", true, {0, 1, 7, "", ""}}, Row{"Large", "10.20.30", true, {10, 20, 30, "", ""}},
        Row{"PreRelease", "1.0.0-alpha.1", true, {1, 0, 0, "alpha.1", ""}},
        Row{"PreReleaseWithHyphens", "1.0.0-x-y-z.--", true, {1, 0, 0, "x-y-z.--", ""}},
        Row{"Build", "1.0.0+20130313144700", true, {1, 0, 0, "", "20130313144700"}},
        Row{"BuildLeadingZero", "1.0.0+001", true, {1, 0, 0, "", "001"}},
        Row{"Both", "1.0.0-beta+exp.sha.5114f85", true, {1, 0, 0, "beta", "exp.sha.5114f85"}},
        Row{"Max64", "18446744073709551615.0.0", true, {UINT64_MAX, 0, 0, "", ""}},
        Row{"Overflow", "18446744073709551616.0.0", false}, Row{"Empty", "", false}, Row{"TwoParts", "1.2", false},
        Row{"FourParts", "1.2.3.4", false}, Row{"LeadingZeroMajor", "01.2.3", false},
        Row{"LeadingZeroPatch", "1.2.03", false}, Row{"LeadingV", "v1.2.3", false}, Row{"Blank", "1.2.3 ", false},
        Row{"EmptyPreRelease", "1.2.3-", false}, Row{"EmptyBuild", "1.2.3+", false},
        Row{"EmptyIdentifier", "1.2.3-a..b", false}, Row{"NumericPreReleaseLeadingZero", "1.2.3-01", false},
        Row{"BadCharacter", "1.2.3-a_b", false}, Row{"Negative", "-1.2.3", false}, Row{"EmptyMinor", "1..3", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
