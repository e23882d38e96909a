// Windows of the real shell: title, sizes and minimum size as the page sees
// them, the user agent as the server sees it, and the window requests from
// other threads.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/loopback_server.hpp"
#include "support/shell_harness.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) QuandorTest/1 v0.0.1";

constexpr const char* kSizePage = R"(<!doctype html><title>t</title><script>
function tell(){fetch('/report',{method:'POST',body:'size '+innerWidth+'x'+innerHeight+' '+location.search+' ua='+navigator.userAgent});}
addEventListener('load',tell);addEventListener('resize',tell);
</script>)";

TEST(GtkWindow, SizesTitleAgentAndRequestsFromOtherThreads) {
  gtk_test::LoopbackServer server;
  server.page("/win", kSizePage);
  const std::string title = "Vorlix App Quandor 0.1.7 \u2014 painel do vendedor";

  auto ran = gtk_test::run_with_shell({gtk_test::test_context()}, [&](platform::ShellApp app) {
    platform::WindowOptions options = gtk_test::plain_window("main", server.url("/win"));
    options.title = title;
    options.width = 1280;
    options.height = 800;
    options.min_width = 960;
    options.min_height = 640;
    options.user_agent = kAgent;
    auto window = platform::new_shell_window(app, options);  // from a task thread
    ASSERT_TRUE(window) << window.error();

    // The inner size is the web view's: the page sees it.
    auto opened = server.wait_report("size 1280x800");
    EXPECT_TRUE(opened) << "no report of 1280x800";
    if (opened) {
      EXPECT_NE(opened->find(std::string("ua=") + kAgent), std::string::npos) << *opened;
    }
    auto sent = server.requests_for("/win");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().headers["user-agent"], kAgent);

    EXPECT_TRUE(gtk_test::on_main<bool>([&] { return gtk_test::toplevel_titled(title) != nullptr; }));
    // Asked to shrink far below the minimum, the web view stops at it.
    gtk_test::on_main<bool>([&] {
      gtk_window_set_default_size(gtk_test::toplevel_titled(title), 200, 150);
      return true;
    });
    EXPECT_TRUE(server.wait_report("size 960x640")) << "the window went below 960x640 or did not shrink";

    // Window requests from this (task) thread.
    EXPECT_TRUE(platform::find_window(app, "main"));
    EXPECT_FALSE(platform::find_window(app, "Main"));
    auto url = platform::window_url(*window);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*url, server.url("/win"));
    ASSERT_TRUE(platform::navigate_window(*window, *platform::url_from_text(server.url("/win?segunda"))));
    EXPECT_TRUE(platform::focus_window(*window));
    EXPECT_TRUE(platform::unminimize_window(*window));
    EXPECT_TRUE(server.wait_report("?segunda"));
    EXPECT_EQ(*platform::window_url(*window), server.url("/win?segunda"));
    // The current address is answered by the main thread, so never asked there.
    auto on_main_thread =
        gtk_test::on_main<platform::Result<std::string>>([&] { return platform::window_url(*window); });
    EXPECT_FALSE(on_main_thread);

    // A label is taken once; an agent the engine would not send is refused.
    EXPECT_FALSE(platform::new_shell_window(app, gtk_test::plain_window("main", server.url("/win"))));
    platform::WindowOptions bad = gtk_test::plain_window("outra", server.url("/win"));
    bad.user_agent = "Quandor\nX-Injected: 1";
    EXPECT_FALSE(platform::new_shell_window(app, bad));
    EXPECT_FALSE(platform::find_window(app, "outra"));

    // Closing the window gives its label up.
    gtk_test::on_main<bool>([&] {
      gtk_window_destroy(gtk_test::toplevel_titled(title));
      return true;
    });
    EXPECT_FALSE(platform::find_window(app, "main"));
    EXPECT_FALSE(platform::navigate_window(*window, *platform::url_from_text(server.url("/win"))));
    EXPECT_FALSE(platform::window_url(*window));
  });
  EXPECT_TRUE(ran) << ran.error();
}

}  // namespace
