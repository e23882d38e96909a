/*
 * Runs on_second_instance against the fake shell and checks which window a second launch brings
 * forward: the main window, an existing seller window, a newly created seller window, or none.
 * Each test adds windows, then stores the length of the fake's call log in mark. It starts the
 * launch as a task, runs the pending tasks and compares only the calls logged after the mark. The
 * cases show that the seller path depends on the main window's current address and that any
 * deep-link argument leads to the main window instead.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/braces.hpp"
#include "platform/fake/fake_shell.hpp"
#include "shell/app_constants.hpp"
#include "shell/deep_links.hpp"

namespace quandor {
namespace {

using platform::fake::FakeShell;

std::string with_host(const std::string& text) { return platform::fill_braces(text, {SERVICE_HOST}); }

enum class Seller { none, open, minimized };

struct LaunchCase {
  const char* name;
  std::optional<std::string> main_url;  // none: no main window; "{}" is the service host
  Seller seller;
  std::vector<std::string> args;
  std::vector<std::string> calls;  // after the task of the callback itself
};

// Lets gtest print a failing case by its name instead of by its raw bytes.
void PrintTo(const LaunchCase& row, std::ostream* out) { *out << row.name; }

// Holds one fake shell and a mark into its call log. Set mark after all setup, or the
// window-creation calls show up in new_calls.
struct Shell {
  std::shared_ptr<FakeShell> fake = FakeShell::create();
  std::size_t mark = 0;

  void add_window(std::string_view label, const std::string& address) {
    platform::WindowOptions options;
    options.label = std::string(label);
    // Every window is created on the home address, and only then is its current URL set, so a test
    // address does not have to parse. The "address_that_does_not_parse" case passes empty text.
    options.content = *platform::url_from_text(service_address(APP_HOME_PATH));
    ASSERT_TRUE(fake->create_window(std::move(options)));
    fake->set_current_url(label, address);
  }
  // The single-instance service calls back on a task thread, never on the main one.
  void second_launch(std::vector<std::string> args) {
    // The arguments move into the task, so they outlive this call. The task runs only inside
    // run_pending_tasks, which is why each expected list begins with "task".
    platform::start_task(fake->app(), [app = fake->app(), args = std::move(args)]() mutable {
      on_second_instance(app, std::move(args), "/home/loja");
    });
  }
  std::vector<std::string> new_calls() const {
    auto all = fake->calls();
    // Slices the log from mark onward. mark must not exceed the log size.
    return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
  }
};

class SecondLaunch : public testing::TestWithParam<LaunchCase> {};

TEST_P(SecondLaunch, BringsTheRightWindowForward) {
  const LaunchCase& row = GetParam();
  Shell shell;
  if (row.main_url) {
    shell.add_window(MAIN_WINDOW_LABEL, with_host(*row.main_url));
  }
  if (row.seller != Seller::none) {
    shell.add_window(SELLER_WINDOW_LABEL, service_address(SELLER_PANEL_PATH));
    if (row.seller == Seller::minimized) {
      shell.fake->minimize(SELLER_WINDOW_LABEL);
    }
  }
  // Marks the log here so that the window setup above stays out of the comparison.
  shell.mark = shell.fake->calls().size();
  shell.second_launch(row.args);
  shell.fake->run_pending_tasks();

  // This "task" comes from second_launch itself. row.calls lists what the callback does inside it.
  std::vector<std::string> expected = {"task"};
  for (const std::string& call : row.calls) {
    expected.push_back(with_host(call));
  }
  EXPECT_EQ(shell.new_calls(), expected);
}

const std::vector<std::string> kProgram = {"/usr/bin/vorlix-quandor"};
// Reads main's URL, then restores and focuses main.
const std::vector<std::string> kMainForward = {"url main", "unminimize main", "focus main"};
// Reads main's URL, then starts another task that creates the seller window at the seller panel
// address.
const std::vector<std::string> kOpensSeller = {"url main", "task", "create vendedor https://{}/app/?painel=vendedor"};
// A seller window that already exists, minimized or not, is restored and focused instead of main.
const std::vector<std::string> kSellerForward = {"url main", "unminimize vendedor", "focus vendedor"};
// A deep link skips the URL read and goes straight to main.
const std::vector<std::string> kDeepLinkForward = {"unminimize main", "focus main"};

// The seller path is taken for a plain "/app/administrador" prefix ("administradores" also
// matches), on a subdomain or over http. It is not taken for capitals, percent-encoding, the path
// only in the query, a path without /app, another host, or a host that merely ends in the service
// name without a dot. A deep link is an argument in any position, the first included, that starts
// with the lowercase scheme and a colon. Without a main window nothing happens after the task.
INSTANTIATE_TEST_SUITE_P(
    Situations, SecondLaunch,
    testing::Values(
        LaunchCase{"service_page", "https://{}/app/pedidos", Seller::none, kProgram, kMainForward},
        LaunchCase{"admin_area_opens_seller", "https://{}/app/administrador", Seller::none, kProgram, kOpensSeller},
        LaunchCase{"admin_sub_page", "https://{}/app/administrador/usuarios?x=1", Seller::none, kProgram, kOpensSeller},
        LaunchCase{"admin_prefix_with_more_letters", "https://{}/app/administradores", Seller::none, kProgram,
                   kOpensSeller},
        LaunchCase{"admin_on_subdomain", "https://www.{}/app/administrador", Seller::none, kProgram, kOpensSeller},
        LaunchCase{"admin_on_plain_http", "http://{}/app/administrador", Seller::none, kProgram, kOpensSeller},
        LaunchCase{"admin_seller_open", "https://{}/app/administrador", Seller::open, kProgram, kSellerForward},
        LaunchCase{"admin_seller_minimized", "https://{}/app/administrador", Seller::minimized, kProgram,
                   kSellerForward},
        LaunchCase{"admin_in_capitals", "https://{}/app/Administrador", Seller::none, kProgram, kMainForward},
        LaunchCase{"admin_percent_encoded", "https://{}/app/%61dministrador", Seller::none, kProgram, kMainForward},
        LaunchCase{"admin_only_in_query", "https://{}/app/?volta=/app/administrador", Seller::none, kProgram,
                   kMainForward},
        LaunchCase{"admin_without_app", "https://{}/administrador", Seller::none, kProgram, kMainForward},
        LaunchCase{"admin_on_other_host", "https://example.com/app/administrador", Seller::none, kProgram,
                   kMainForward},
        LaunchCase{"admin_on_look_alike_host", "https://evil{}/app/administrador", Seller::none, kProgram,
                   kMainForward},
        LaunchCase{"splash_page", "webshell://localhost/index.html", Seller::none, kProgram, kMainForward},
        LaunchCase{"address_that_does_not_parse", "", Seller::none, kProgram, kMainForward},
        LaunchCase{"deep_link_argument_in_admin_area",
                   "https://{}/app/administrador",
                   Seller::none,
                   {"/usr/bin/vorlix-quandor", "vorlix-quandor://abrir?ir=/app/x"},
                   kDeepLinkForward},
        LaunchCase{"deep_link_argument_bare_colon",
                   "https://{}/app/administrador",
                   Seller::open,
                   {"/usr/bin/vorlix-quandor", "vorlix-quandor:"},
                   kDeepLinkForward},
        LaunchCase{"deep_link_as_program_path",
                   "https://{}/app/administrador",
                   Seller::none,
                   {"vorlix-quandor:x"},
                   kDeepLinkForward},
        LaunchCase{"scheme_in_capitals_is_no_deep_link",
                   "https://{}/app/administrador",
                   Seller::none,
                   {"/usr/bin/vorlix-quandor", "VORLIX-QUANDOR://abrir"},
                   kOpensSeller},
        LaunchCase{"scheme_without_colon_is_no_deep_link",
                   "https://{}/app/administrador",
                   Seller::none,
                   {"/usr/bin/vorlix-quandor", "vorlix-quandor"},
                   kOpensSeller},
        LaunchCase{"deep_link_without_main_window",
                   std::nullopt,
                   Seller::open,
                   {"/usr/bin/vorlix-quandor", "vorlix-quandor://abrir"},
                   {}},
        LaunchCase{"no_main_window", std::nullopt, Seller::minimized, kProgram, {}},
        LaunchCase{"no_arguments", "https://{}/app/administrador", Seller::none, {}, kOpensSeller}),
    [](const testing::TestParamInfo<LaunchCase>& info) { return std::string(info.param.name); });

// Both windows are minimized, but only the seller window is restored and focused. Main stays
// minimized.
TEST(SecondLaunch, RestoresAndFocusesTheMinimisedSellerWindowOnly) {
  Shell shell;
  shell.add_window(MAIN_WINDOW_LABEL, service_address("/app/administrador"));
  shell.add_window(SELLER_WINDOW_LABEL, service_address(SELLER_PANEL_PATH));
  shell.fake->minimize(SELLER_WINDOW_LABEL);
  shell.fake->minimize(MAIN_WINDOW_LABEL);
  shell.second_launch(kProgram);
  shell.fake->run_pending_tasks();
  EXPECT_FALSE(shell.fake->window(SELLER_WINDOW_LABEL)->minimized);
  EXPECT_TRUE(shell.fake->window(SELLER_WINDOW_LABEL)->focused);
  EXPECT_TRUE(shell.fake->window(MAIN_WINDOW_LABEL)->minimized);
}

TEST(SecondLaunch, OpensTheSellerWindowWithItsOwnTitle) {
  Shell shell;
  shell.add_window(MAIN_WINDOW_LABEL, service_address("/app/administrador"));
  shell.second_launch(kProgram);
  shell.fake->run_pending_tasks();
  auto seller = shell.fake->window(SELLER_WINDOW_LABEL);
  ASSERT_TRUE(seller);
  EXPECT_EQ(seller->options.title, "Vorlix App Quandor 0.1.7 \u2014 painel do vendedor");
  // Opening the seller window leaves the main window's address unchanged.
  EXPECT_EQ(shell.fake->window(MAIN_WINDOW_LABEL)->current_url, service_address("/app/administrador"));
}

TEST(SecondLaunch, TwoInQuickSuccessionOpenOneSellerWindow) {
  Shell shell;
  shell.add_window(MAIN_WINDOW_LABEL, service_address("/app/administrador"));
  shell.mark = shell.fake->calls().size();
  shell.second_launch(kProgram);
  shell.second_launch(kProgram);
  shell.fake->run_pending_tasks();
  // The second launch finds no seller window yet and tries again; the shell
  // refuses the second window with the same label, and that is ignored.
  const std::string create = with_host("create vendedor https://{}/app/?painel=vendedor");
  // The log shows tasks running in the order they were queued. Both launch tasks are queued first,
  // each one then reads main's URL and queues a creation, and both creations come last.
  EXPECT_EQ(shell.new_calls(),
            (std::vector<std::string>{"task", "task", "url main", "task", "url main", "task", create, create}));
  EXPECT_TRUE(shell.fake->window(SELLER_WINDOW_LABEL));
}

TEST(SecondLaunch, ASellerWindowThatFailsToOpenIsIgnored) {
  Shell shell;
  shell.add_window(MAIN_WINDOW_LABEL, service_address("/app/administrador"));
  // Makes the fake's create_window fail with this text. The callback must drop the failure and
  // leave no seller window.
  shell.fake->window_creation_error = "sem janela";
  shell.second_launch(kProgram);
  shell.fake->run_pending_tasks();
  EXPECT_FALSE(shell.fake->window(SELLER_WINDOW_LABEL));
}

}  // namespace
}  // namespace quandor
