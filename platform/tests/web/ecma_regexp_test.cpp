// The regular expressions of URL patterns keep ECMAScript's meaning (with the
// "v" flag) while PCRE2 runs them: the places where the two differ.
#include <gtest/gtest.h>

#include "../../web/url_pattern_detail.hpp"

namespace {

// One match case: source and subject are UTF-8 text, matches is the expected exec result, and
// ignore_case, false unless given, goes to compile; only the Caseless rows set it.
struct Row {
  const char* name;
  const char* source;
  const char* subject;
  bool matches;
  bool ignore_case = false;
};

class EcmaRegexpMatch : public ::testing::TestWithParam<Row> {};

// Compiles each row's source and checks only whether exec finds a match. The ASSERT ends the case
// before exec when compile refuses, and error() is streamed only on that failure.
TEST_P(EcmaRegexpMatch, KeepsEcmaScriptMeaning) {
  const Row& row = GetParam();
  auto regexp = platform::detail::EcmaRegexp::compile(row.source, row.ignore_case);
  ASSERT_TRUE(regexp.has_value()) << regexp.error();
  // A null groups pointer asks for the match result alone, without captured groups.
  EXPECT_EQ(regexp->exec(row.subject, nullptr), row.matches);
}

// Every source is anchored with ^ and $, so each row checks the whole subject. Rows such as
// DollarOnlyAtEnd and UnsetBackreferenceEmpty expect the ECMAScript result where PCRE2's defaults
// differ: PCRE2's $ also matches before a final line feed, and its unset backreference fails
// instead of matching empty. The lambda names each case after its row, so names must stay unique
// and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, EcmaRegexpMatch,
    ::testing::Values(
        Row{"DotPlain", "^a.c$", "abc", true}, Row{"DotNoLineFeed", "^a.c$", "a\nc", false},
        Row{"DotNoCarriageReturn", "^a.c$", "a\rc", false},
        Row{"DotNoLineSeparator", "^a.c$",
            "a\xe2\x80\xa8"
            "c",
            false},
        Row{"DotNonAscii", "^a.c$",
            "a\xc3\xa9"
            "c",
            true},
        Row{"SpaceNoBreak", "^\\s$", "\xc2\xa0", true}, Row{"SpaceByteOrderMark", "^\\s$", "\xef\xbb\xbf", true},
        Row{"SpaceNotZeroWidth", "^\\s$", "\xe2\x80\x8b", false}, Row{"NotSpace", "^\\S$", "\xc2\xa0", false},
        Row{"VerticalTabOnly", "^\\v$", "\n", false}, Row{"VerticalTab", "^\\v$", "\x0b", true},
        Row{"DigitAsciiOnly", "^\\d$", "\xd9\xa3", false}, Row{"WordAsciiOnly", "^\\w$", "\xc3\xa9", false},
        Row{"AnyWithEmptyNegatedClass", "^[^]$", "\n", true}, Row{"EmptyClassNothing", "^[]$", "a", false},
        Row{"EmptyClassOptional", "^[]?$", "", true}, Row{"SubtractionKeeps", "^[[a-z]--[aeiou]]$", "b", true},
        Row{"SubtractionRemoves", "^[[a-z]--[aeiou]]$", "e", false},
        Row{"IntersectionKeeps", "^[\\d&&[0-4]]$", "3", true}, Row{"IntersectionRemoves", "^[\\d&&[0-4]]$", "7", false},
        Row{"NestedNegated", "^[a[^b-z]]$", "!", true}, Row{"NestedNegatedOut", "^[a[^a-z]]$", "q", false},
        Row{"StringsInClass", "^[\\q{abc|d}x]$", "abc", true},
        Row{"StringsInClassSingle", "^[\\q{abc|d}x]$", "x", true},
        Row{"StringsInClassPartial", "^[\\q{abc|d}x]$", "ab", false},
        Row{"PropertyMinusAscii", "^[\\p{L}--[a-z]]$", "A", true},
        Row{"PropertyMinusAsciiOut", "^[\\p{L}--[a-z]]$", "a", false},
        Row{"BracedUnicodeEscape", "^\\u{1F600}$", "\xf0\x9f\x98\x80", true},
        Row{"SurrogatePairEscape", "^\\uD83D\\uDE00$", "\xf0\x9f\x98\x80", true},
        Row{"HexEscape", "^\\x41$", "A", true}, Row{"UnsetBackreferenceEmpty", "^(?:(a)|b)\\1c$", "bc", true},
        Row{"NamedBackreference", "^(?<x>a+)-\\k<x>$", "aa-aa", true}, Row{"DollarOnlyAtEnd", "^a$", "a\n", false},
        Row{"CaselessAscii", "^ABC$", "abc", true, true}, Row{"CaselessUnicode", "^\\u00e9$", "\xc3\x89", true, true},
        Row{"CaseSensitive", "^ABC$", "abc", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EcmaRegexpCompile, RefusesWhatEcmaScriptRefuses) {
  // "v" flag: syntax characters inside a class need escaping; unknown escapes are errors.
  for (const char* source :
       {"[(]", "[a-]", "[a|b]", "[a&&&b]", "\\a", "\\q", "[a--b&&c]", "\\u{110000}", "\\uD83D", "\\01", "(", "[z-a]"}) {
    // Each source is streamed with the failure so a wrongly accepted one is named. The list
    // includes an out-of-order range, mixed -- and && operators, a code point above U+10FFFF and a
    // lone surrogate escape.
    EXPECT_FALSE(platform::detail::EcmaRegexp::compile(source, false).has_value()) << source;
  }
}

// A class nested 100000 deep must be refused, while eight levels, as in ^[[[[[[[[a]]]]]]]]$, still
// compile and match "a".
TEST(EcmaRegexpCompile, BoundsClassNesting) {
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_FALSE(platform::detail::EcmaRegexp::compile(deep, false).has_value());
  const std::string shallow = "^" + std::string(8, '[') + "a" + std::string(8, ']') + "$";
  auto regexp = platform::detail::EcmaRegexp::compile(shallow, false);
  ASSERT_TRUE(regexp.has_value()) << regexp.error();
  EXPECT_TRUE(regexp->exec("a", nullptr));
}

TEST(EcmaRegexpGroups, ReportsUnsetGroups) {
  auto regexp = platform::detail::EcmaRegexp::compile("^(a)?(b)$", false);
  ASSERT_TRUE(regexp.has_value());
  std::vector<std::optional<std::string>> groups;
  ASSERT_TRUE(regexp->exec("b", &groups));
  // Index 0 holds the whole match, so two groups give three entries. Group 1, whose optional (a)?
  // did not take part, is an empty optional rather than an empty string.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_FALSE(groups[1].has_value());
  EXPECT_EQ(groups[2], "b");
  // Invalid UTF-8 in the subject is no match, not an error.
  EXPECT_FALSE(regexp->exec("\xff", &groups));
}

}  // namespace
