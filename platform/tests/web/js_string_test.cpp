// The one JavaScript string escaper that scripts and events use.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.hpp"

namespace {

using platform::js_string_content;

// One escaping case: text is the raw input bytes and escaped the exact text js_string_content must
// return.
struct EscapeCase {
  const char* name;
  std::string text;
  std::string escaped;
};

// GoogleTest finds this PrintTo overload by argument-dependent lookup and uses it to print the
// parameter, so a failing row shows its name instead of its bytes.
void PrintTo(const EscapeCase& row, std::ostream* out) { *out << row.name; }

class JsStringContent : public testing::TestWithParam<EscapeCase> {};

TEST_P(JsStringContent, EscapesForAStringLiteral) { EXPECT_EQ(js_string_content(GetParam().text), GetParam().escaped); }

INSTANTIATE_TEST_SUITE_P(Texts, JsStringContent,
                         testing::Values(EscapeCase{"plain", "0.1.7", "0.1.7"},
                                         EscapeCase{"host", "vorlix.com.br", "vorlix.com.br"},
                                         EscapeCase{"quotes", "a\"b'c`d", "a\\\"b\\'c\\x60d"},
                                         EscapeCase{"backslash", "a\\b", "a\\\\b"},
                                         EscapeCase{"line_breaks", "a\nb\rc\td", "a\\nb\\rc\\td"},
                                         EscapeCase{"controls", std::string("a\0b\x1f\x7f", 5), "a\\x00b\\x1F\\x7F"},
                                         EscapeCase{"script_end", "</script><!--", "\\x3C/script\\x3E\\x3C!--"},
                                         EscapeCase{"line_separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c"},
                                         EscapeCase{"accents_and_dash", "vers\u00e3o \u2014", "vers\\u00E3o \\u2014"},
                                         EscapeCase{"astral", "\U0001F600", "\\uD83D\\uDE00"},
                                         EscapeCase{"invalid_byte", "a\xFFz", "a\\uFFFDz"},
                                         EscapeCase{"truncated_sequence", "a\xE2\x80", "a\\uFFFD\\uFFFD"},
                                         EscapeCase{"overlong", "\xC0\xAF", "\\uFFFD\\uFFFD"},
                                         EscapeCase{"surrogate_bytes", "\xED\xA0\x80", "\\uFFFD\\uFFFD\\uFFFD"},
                                         EscapeCase{"marker_stays_text", "{{VERSAO}}", "{{VERSAO}}"}),
                         [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// js_string_literal wraps the escaped content in double quotes. The second case shows each quote
// inside the text escaped, so the result stays one string literal.
TEST(JsStringLiteral, QuotesTheEscapedText) {
  EXPECT_EQ(platform::js_string_literal("deep-link://new-url"), "\"deep-link://new-url\"");
  EXPECT_EQ(platform::js_string_literal("e\"); alert(1); (\""), "\"e\\\"); alert(1); (\\\"\"");
}

}  // namespace
