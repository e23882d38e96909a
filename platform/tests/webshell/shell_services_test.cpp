// Calls through the shell that run_shell builds: the fake backend composes
// the same services, gate, key and bridge as the real one, so a page's call
// meets the real access check on its way to the program.
#include "platform/detail/shell_services.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access_fixture.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/page_api_scripts.hpp"
#include "platform/shell_commands.hpp"

namespace {

using namespace webshell_test;
using platform::BridgeCall;
using platform::CommandReply;
using platform::fake::FakeShell;

// Answers only the command "versao_do_app" and replies with the caller's window label as JSON,
// which is why the Granted row expects "\"vendedor\"". It returns false for any other name,
// signalling the request was not handled here.
bool program_handler(platform::CommandRequest request) {
  if (request.name != "versao_do_app") {
    return false;
  }
  send_reply(request, nlohmann::json(request.window_label));
  return true;
}

// Builds the context every run in these tests gets. The access list is the one under test, and the
// deep-link scheme matches the second launch argument set in running_shell.
platform::AppContext context_with(platform::AccessList list) {
  platform::AppContext context;
  context.access = std::move(list);
  context.settings.plugin_settings["deep-link"] = {{"desktop", {{"schemes", {"vorlix-quandor"}}}}};
  // The first script carries the __WEBSHELL_INVOKE_KEY__ placeholder, which
  // EachRunHasItsOwnKeyFilledIntoTheScriptsInOrder expects to become "core(" + key + ")". The
  // second has no placeholder and must come through unchanged.
  context.page_api_scripts = platform::PageApiScripts{{"core(__WEBSHELL_INVOKE_KEY__)", "deep_link"}};
  return context;
}

// Registers the deep-link service, the link opener and the program handler before run_shell. Only
// launch_args[1] carries the configured scheme, so the launch_links row expects exactly that one
// link back. EXPECT_TRUE is used rather than ASSERT_TRUE because gtest's ASSERT macros need a void
// function.
std::shared_ptr<FakeShell> running_shell() {
  auto shell = FakeShell::create();
  shell->launch_args = {"program", "vorlix-quandor:?ir=/app/x", "--outro"};
  platform::ShellBuilder builder = platform::fake::fake_shell_builder(shell);
  platform::register_deep_link_service(builder);
  platform::register_link_opener(builder);
  platform::set_command_handler(builder, &program_handler);
  EXPECT_TRUE(platform::run_shell(std::move(builder), context_with(small_access_list())));
  return shell;
}

// The call carries this run's invoke key, so by default it passes the key check and only the
// access list decides. Tests that exercise the key replace invoke_key afterwards. The webview
// label copies the window label.
BridgeCall page_call(const FakeShell& shell, std::string key, std::string origin, std::string window = "main",
                     std::string body = "{}") {
  BridgeCall call;
  call.command_key = std::move(key);
  call.content_type = "application/json";
  call.body.assign(body.begin(), body.end());
  call.invoke_key = shell.invoke_key();
  call.origin = std::move(origin);
  call.window_label = std::move(window);
  call.webview_label = call.window_label;
  return call;
}

struct CallRow {
  const char* name;
  std::string key;
  std::string origin;
  std::string window;
  std::string expected;  // the JSON text of the value, or "!" + the error text
};

class ThroughTheShell : public ::testing::TestWithParam<CallRow> {};

// Each row gets a fresh shell. The assertion separates a dropped call (no reply at all) from a
// refusal, which is a reply carrying an error text.
TEST_P(ThroughTheShell, TheCheckDecidesBeforeAnythingRuns) {
  const CallRow& row = GetParam();
  auto shell = running_shell();
  std::optional<CommandReply> reply = shell->call(page_call(*shell, row.key, row.origin, row.window));
  ASSERT_TRUE(reply.has_value()) << "dropped";
  expect_reply(*reply, row.expected);
}

// Built with service_command_key so the rows compare against the same key text the shell uses,
// including inside the refusal message.
const std::string kLaunchLinks = platform::service_command_key("deep-link", "launch_links");

// The rows show that access is decided per command, origin and window. The program command is
// allowed from SERVICE_ORIGIN in window "vendedor" but refused for another origin or window. The
// deep-link command is allowed from LOCAL_ORIGIN but refused from SERVICE_ORIGIN.
INSTANTIATE_TEST_SUITE_P(Calls, ThroughTheShell,
                         ::testing::Values(CallRow{"Granted", "versao_do_app", SERVICE_ORIGIN, "vendedor",
                                                   "\"vendedor\""},
                                           CallRow{"GrantedServiceWithTheLaunchLinks", kLaunchLinks, LOCAL_ORIGIN,
                                                   "main", "[\"vorlix-quandor:?ir=/app/x\"]"},
                                           CallRow{"RefusedByOrigin", "versao_do_app", "https://outra.test", "main",
                                                   "!Command versao_do_app not allowed by ACL"},
                                           CallRow{"RefusedByWindow", "versao_do_app", SERVICE_ORIGIN, "outra",
                                                   "!Command versao_do_app not allowed by ACL"},
                                           CallRow{"ServiceRefusedByOrigin", kLaunchLinks, SERVICE_ORIGIN, "main",
                                                   "!Command " + kLaunchLinks + " not allowed by ACL"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ThroughTheShell, DroppedWithoutThisRunsKeyAndNothingRuns) {
  auto shell = running_shell();
  // Tries three keys that are not this run's: none at all, a short one, and one of the real key's
  // 32-character length. Each must be dropped without a reply.
  for (std::optional<std::string> key : {std::optional<std::string>{}, std::optional<std::string>{"0011"},
                                         std::optional<std::string>{std::string(32, '0')}}) {
    BridgeCall call = page_call(*shell, platform::service_command_key("link-opener", "open_url"), LOCAL_ORIGIN, "main",
                                R"({"url":"https://a.test/"})");
    call.invoke_key = key;
    EXPECT_FALSE(shell->call(std::move(call)).has_value());
  }
  // The fake records every platform action. No "open " line proves the opener never ran for any
  // dropped call.
  for (const std::string& line : shell->calls()) {
    EXPECT_FALSE(line.starts_with("open ")) << line;
  }
}

TEST(ThroughTheShell, TheOpenerOpensWhatThePageMayOpen) {
  auto shell = running_shell();
  auto reply = shell->call(page_call(*shell, platform::service_command_key("link-opener", "open_url"), LOCAL_ORIGIN,
                                     "main", R"({"url":"https://a.test/"})"));
  ASSERT_TRUE(reply.has_value());
  // There are two levels here: the outer optional means the call was not dropped, and the inner
  // result means the open succeeded rather than returning an error.
  EXPECT_TRUE(reply->has_value());
  std::vector<std::string> calls = shell->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "open https://a.test/"), calls.end());
}

// Two runs must get different 32-character keys. Each key is filled into the opener's script and
// into the placeholder of the first page API script.
TEST(ThroughTheShell, EachRunHasItsOwnKeyFilledIntoTheScriptsInOrder) {
  auto first = running_shell();
  auto second = running_shell();
  const std::string key = first->invoke_key();
  EXPECT_EQ(key.size(), 32u);
  EXPECT_NE(key, second->invoke_key());
  std::vector<std::string> scripts = first->default_scripts();
  ASSERT_EQ(scripts.size(), 3u);
  // The link opener's own script first, then the page API scripts in their order.
  EXPECT_EQ(scripts[0], platform::fill_page_script(platform::opener_click_script(), key));
  EXPECT_EQ(scripts[1], "core(" + key + ")");
  EXPECT_EQ(scripts[2], "deep_link");
}

// Only the program handler is registered, so just the two page API scripts are installed. The
// open_url call is still answered, not dropped, but with an error naming the missing plugin.
TEST(ThroughTheShell, WithoutTheOpenerItsScriptAndServiceAreAbsent) {
  auto shell = FakeShell::create();
  platform::ShellBuilder builder = platform::fake::fake_shell_builder(shell);
  platform::set_command_handler(builder, &program_handler);
  ASSERT_TRUE(platform::run_shell(std::move(builder), context_with(small_access_list())));
  EXPECT_EQ(shell->default_scripts().size(), 2u);
  auto reply = shell->call(page_call(*shell, platform::service_command_key("link-opener", "open_url"), LOCAL_ORIGIN,
                                     "main", R"({"url":"https://a.test/"})"));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->error(), "plugin link-opener not found");
}

}  // namespace
