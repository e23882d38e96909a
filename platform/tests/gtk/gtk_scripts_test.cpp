// Initialisation scripts in the real engine: the page API scripts, then the
// window's scripts in their order, before the page's own first script, in the
// top frame only, and again on every new document.
#include <gtest/gtest.h>

#include "support/loopback_server.hpp"
#include "support/shell_harness.hpp"

namespace {

constexpr const char* kReport =
    "fetch('/report',{method:'POST',body:WHERE+' order='+JSON.stringify(window.__order||null)+' shell='+typeof "
    "window.__WEBSHELL__+' '+location.search});";

TEST(GtkScripts, TopFrameOnlyBeforeThePageInOrder) {
  gtk_test::LoopbackServer server;
  server.page("/frame", std::string("<!doctype html><script>var WHERE='frame';") + kReport + "</script>");
  server.page("/scripts", std::string("<!doctype html><script>var WHERE='top';") + kReport + "</script><iframe src='" +
                              server.url("/frame", "localhost") + "'></iframe><iframe src='/frame'></iframe>");

  auto ran = gtk_test::run_with_shell({gtk_test::test_context()}, [&](platform::ShellApp app) {
    platform::WindowOptions options = gtk_test::plain_window("main", server.url("/scripts"));
    // The first records whether the page API scripts ran before it.
    options.init_scripts.push_back(
        {"window.__order=(window.__order||[]).concat(['w1:'+typeof window.__WEBSHELL__]);", true});
    options.init_scripts.push_back({"window.__order=(window.__order||[]).concat(['w2']);", true});
    ASSERT_TRUE(platform::new_shell_window(app, options));

    auto top = server.wait_report("top order=");
    ASSERT_TRUE(top);
    EXPECT_NE(top->find(R"(order=["w1:object","w2"] shell=object)"), std::string::npos) << *top;
    // Both frames, of another origin and of the same one: nothing injected.
    ASSERT_TRUE(server.wait_reports("frame order=", 2));
    int frames = 0;
    for (const std::string& report : server.reports()) {
      if (report.starts_with("frame")) {
        ++frames;
        EXPECT_NE(report.find("order=null shell=undefined"), std::string::npos) << report;
      }
    }
    EXPECT_EQ(frames, 2);

    // A new document gets them again.
    auto window = platform::find_window(app, "main");
    ASSERT_TRUE(platform::navigate_window(*window, *platform::url_from_text(server.url("/scripts?de-novo"))));
    auto again = server.wait_report("?de-novo");
    ASSERT_TRUE(again);
    EXPECT_NE(again->find(R"(order=["w1:object","w2"] shell=object)"), std::string::npos) << *again;
  });
  EXPECT_TRUE(ran) << ran.error();
}

}  // namespace
