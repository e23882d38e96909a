/*
 * Checks that a glob built by compile_glob matches only a whole label through glob_match,
 * case-sensitively, and that malformed patterns fail to compile. The rows cover * for any run
 * including none, with backtracking across several stars, and ? for exactly one code point. They
 * also cover sets with ranges, ! or ^ negation, a leading ] taken literally and a trailing - kept
 * as a member. A backslash makes the next character literal, inside a set too.
 */
#include "platform/glob.hpp"

#include <gtest/gtest.h>

namespace {

// pattern is compiled once per row and matched against label; matches is the expected glob_match
// result.
struct Row {
  const char* name;
  const char* pattern;
  const char* label;
  bool matches;
};

class GlobMatch : public ::testing::TestWithParam<Row> {};

TEST_P(GlobMatch, MatchesWholeLabel) {
  const Row& row = GetParam();
  auto glob = platform::compile_glob(row.pattern);
  ASSERT_TRUE(glob.has_value()) << glob.error();
  EXPECT_EQ(platform::glob_match(*glob, row.label), row.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, GlobMatch,
    ::testing::Values(Row{"PlainEqual", "main", "main", true}, Row{"PlainOtherCase", "main", "Main", false},
                      Row{"PlainPrefix", "main", "main2", false}, Row{"PlainSubstring", "main", "xmain", false},
                      Row{"PlainEmpty", "main", "", false}, Row{"StarAll", "*", "anything", true},
                      Row{"StarEmpty", "*", "", true}, Row{"StarSuffix", "win-*", "win-2", true},
                      Row{"StarSuffixOther", "win-*", "main", false}, Row{"StarMiddle", "a*c", "abbbc", true},
                      Row{"StarBacktrack", "a*b*c", "axxbxxbxc", true}, Row{"StarNoEnd", "a*c", "abcd", false},
                      Row{"QuestionOne", "v?", "v1", true}, Row{"QuestionNone", "v?", "v", false},
                      Row{"QuestionCodePoint", "?", "\xc3\xa9", true}, Row{"SetMember", "[ab]x", "bx", true},
                      Row{"SetNonMember", "[ab]x", "cx", false}, Row{"Range", "w[0-9]", "w7", true},
                      Row{"RangeOutside", "w[0-9]", "wa", false}, Row{"NegatedBang", "[!a]", "b", true},
                      Row{"NegatedBangMember", "[!a]", "a", false}, Row{"NegatedCaret", "[^a]", "a", false},
                      Row{"BracketFirst", "[]a]", "]", true}, Row{"EscapedStar", "a\\*", "a*", true},
                      Row{"EscapedStarNotWild", "a\\*", "ab", false}, Row{"EscapedInSet", "[\\]]", "]", true},
                      Row{"DashAtEnd", "[a-]", "-", true}, Row{"SetCaseSensitive", "[a-z]", "Q", false}),
    [](const auto& info) { return std::string(info.param.name); });

// An unclosed set, a bare [!, a trailing backslash and a reversed range each make compile_glob
// return no value.
TEST(GlobCompile, RefusesMalformedPatterns) {
  for (const char* pattern : {"[abc", "a[", "[!", "abc\\", "[z-a]"}) {
    auto glob = platform::compile_glob(pattern);
    EXPECT_FALSE(glob.has_value()) << pattern;
  }
}

}  // namespace
