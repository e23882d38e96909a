/*
 * Checks the two scripts the shell puts into its pages. The update watcher must carry the version,
 * the download addresses on the given host and the name of the shell's page global. It must leave
 * no "{{" marker, and it must escape any inserted text so that the text stays inside its
 * JavaScript string. The back-button script must carry the home address on the service host.
 */
#include "shell/page_scripts.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/shell_names.hpp"
#include "shell/app_constants.hpp"

namespace quandor {
namespace {

TEST(UpdateWatcherScript, FillsEveryInsertionPointOnEachCall) {
  const std::string script = update_watcher_script("9.9.9", "loja.example");
  EXPECT_NE(script.find("var VERSAO = \"9.9.9\";"), std::string::npos);
  EXPECT_NE(script.find("\"https://loja.example/baixar/versao.json\""), std::string::npos);
  EXPECT_NE(script.find("\"https://loja.example/baixar/\""), std::string::npos);
  EXPECT_NE(script.find("\"" + std::string(platform::SHELL_PAGE_GLOBAL) + "\""), std::string::npos);
  EXPECT_EQ(script.find("{{"), std::string::npos);
  EXPECT_EQ(script.find("vorlix.com.br"), std::string::npos);
  // The script is built from its arguments, so the real version and host give a different text.
  EXPECT_NE(update_watcher_script(APP_VERSION, SERVICE_HOST), script);
}

TEST(UpdateWatcherScript, AnInsertedTextCannotLeaveItsLiteral) {
  const std::string script = update_watcher_script("1\";alert(1);//{{SERVICE_HOST}}</script>", "h\u2028ost");
  // The expected text shows the quote backslash-escaped and "<" and ">" written as \x3C and \x3E.
  // The "{{SERVICE_HOST}}" inside the version stays as literal text, so inserted text is never
  // filled a second time.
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
