#include "shell/page_scripts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/shell_names.hpp"
#include "shell/app_constants.hpp"

namespace quandor {
namespace {

struct EscapeCase {
  const char* name;
  std::string text;
  std::string escaped;
};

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

TEST(UpdateWatcherScript, FillsEveryInsertionPointOnEachCall) {
  const std::string script = update_watcher_script("9.9.9", "loja.example");
  EXPECT_NE(script.find("var VERSAO = \"9.9.9\";"), std::string::npos);
  EXPECT_NE(script.find("\"https://loja.example/baixar/versao.json\""), std::string::npos);
  EXPECT_NE(script.find("\"https://loja.example/baixar/\""), std::string::npos);
  EXPECT_NE(script.find("\"" + std::string(platform::SHELL_PAGE_GLOBAL) + "\""), std::string::npos);
  EXPECT_EQ(script.find("{{"), std::string::npos);
  EXPECT_EQ(script.find("vorlix.com.br"), std::string::npos);
  EXPECT_NE(update_watcher_script(APP_VERSION, SERVICE_HOST), script);
}

TEST(UpdateWatcherScript, AnInsertedTextCannotLeaveItsLiteral) {
  const std::string script = update_watcher_script("1\";alert(1);//{{SERVICE_HOST}}</script>", "h\u2028ost");
  EXPECT_NE(script.find("var VERSAO = \"1\\\";alert(1);//{{SERVICE_HOST}}\\x3C/script\\x3E\";"), std::string::npos);
  EXPECT_NE(script.find("https://h\\u2028ost/baixar/"), std::string::npos);
  EXPECT_EQ(script.find("</script>"), std::string::npos);
}

TEST(BackButtonScript, CarriesTheFallbackOnTheServiceHost) {
  EXPECT_NE(back_button_script().find("\"" + service_address(APP_HOME_PATH) + "\""), std::string::npos);
  EXPECT_EQ(back_button_script().find('@'), std::string::npos);
}

}  // namespace
}  // namespace quandor
