/*
 * Checks open_app_window against the fake shell. The title depends on the exact seller label. The
 * window gets fixed sizes, the navigation hook, one user agent shared by both windows, and two
 * init scripts for the main frame only. An address that does not parse opens the local index page,
 * and a window-creation error comes back unchanged.
 */
#include "shell/window_builder.hpp"

#include <gtest/gtest.h>

#include "platform/fake/fake_shell.hpp"
#include "shell/app_constants.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/page_scripts.hpp"

namespace quandor {
namespace {

using platform::fake::FakeShell;

struct TitleCase {
  const char* label;
  const char* title;
};

class WindowTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(WindowTitle, DependsOnTheExactSellerLabel) {
  auto shell = FakeShell::create();
  ASSERT_TRUE(open_app_window(shell->app(), GetParam().label, "https://example.com/"));
  auto window = shell->window(GetParam().label);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->options.title, GetParam().title);
}

// Only the exact label "vendedor" adds the seller-panel suffix. A capital letter, a trailing space
// or a missing letter gives the plain title.
INSTANTIATE_TEST_SUITE_P(Labels, WindowTitle,
                         testing::Values(TitleCase{"main", "Vorlix App Quandor 0.1.7"},
                                         TitleCase{"vendedor", "Vorlix App Quandor 0.1.7 \u2014 painel do vendedor"},
                                         TitleCase{"Vendedor", "Vorlix App Quandor 0.1.7"},
                                         TitleCase{"vendedor ", "Vorlix App Quandor 0.1.7"},
                                         TitleCase{"vendedo", "Vorlix App Quandor 0.1.7"}));

TEST(WindowBuilder, SetsSizesAgentHookAndScripts) {
  auto shell = FakeShell::create();
  const std::string address = service_address(APP_HOME_PATH);
  ASSERT_TRUE(open_app_window(shell->app(), MAIN_WINDOW_LABEL, address));
  auto window = shell->window(MAIN_WINDOW_LABEL);
  ASSERT_TRUE(window);
  const auto& options = window->options;
  ASSERT_TRUE(std::holds_alternative<platform::ParsedUrl>(options.content));
  EXPECT_EQ(std::get<platform::ParsedUrl>(options.content).href, address);
  EXPECT_EQ(options.width, 1280.0);
  EXPECT_EQ(options.height, 800.0);
  EXPECT_EQ(options.min_width, 960.0);
  EXPECT_EQ(options.min_height, 640.0);
  // The test compares pointers, so the hook must be navigation_policy itself and not a wrapper
  // around it.
  EXPECT_EQ(options.navigation_hook, &navigation_policy);
  // The agent is a fixed browser string, then the app tag, CLIENT_TOKEN and " v" followed by the
  // version.
  EXPECT_EQ(options.user_agent,
            "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like "
            "Gecko) VorlixQuandor/2 " +
                std::string(CLIENT_TOKEN) + " v0.1.7");
  // Order matters: the back-button script comes first and the update watcher second. The update
  // watcher is built from APP_VERSION and SERVICE_HOST, so an exact text match holds.
  ASSERT_EQ(options.init_scripts.size(), 2u);
  EXPECT_EQ(options.init_scripts[0].source, back_button_script());
  EXPECT_EQ(options.init_scripts[1].source, update_watcher_script(APP_VERSION, SERVICE_HOST));
  EXPECT_TRUE(options.init_scripts[0].main_frame_only);
  EXPECT_TRUE(options.init_scripts[1].main_frame_only);
}

TEST(WindowBuilder, BothWindowsShareOneAgent) {
  auto shell = FakeShell::create();
  ASSERT_TRUE(open_app_window(shell->app(), MAIN_WINDOW_LABEL, service_address(APP_HOME_PATH)));
  ASSERT_TRUE(open_app_window(shell->app(), SELLER_WINDOW_LABEL, service_address(SELLER_PANEL_PATH)));
  EXPECT_EQ(shell->window(MAIN_WINDOW_LABEL)->options.user_agent,
            shell->window(SELLER_WINDOW_LABEL)->options.user_agent);
  EXPECT_TRUE(shell->window(MAIN_WINDOW_LABEL)->options.user_agent.ends_with(" v0.1.7"));
}

TEST(WindowBuilder, AnAddressThatDoesNotParseOpensTheLocalPage) {
  auto shell = FakeShell::create();
  // Opening still succeeds for this address; only the window's content changes.
  ASSERT_TRUE(open_app_window(shell->app(), MAIN_WINDOW_LABEL, "not a url"));
  auto window = shell->window(MAIN_WINDOW_LABEL);
  ASSERT_TRUE(window);
  // "not a url" fails to parse, so the content falls back to the local page "index.html".
  EXPECT_EQ(window->options.content, platform::WindowContent(platform::LocalPage{"index.html"}));
}

TEST(WindowBuilder, GivesBackTheShellErrorUnchanged) {
  auto shell = FakeShell::create();
  shell->window_creation_error = "a janela nao abriu";
  auto opened = open_app_window(shell->app(), MAIN_WINDOW_LABEL, service_address(APP_HOME_PATH));
  ASSERT_FALSE(opened);
  // The shell's error text is passed through as it is, with nothing added to it.
  EXPECT_EQ(opened.error(), "a janela nao abriu");
}

}  // namespace
}  // namespace quandor
