// The program's windows in the real engine: the local page, reached when the
// address does not parse, is "index.html" under the shell's page scheme and
// gets both page scripts; on the service host the scripts run in the top
// frame and never in a sub-frame.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "shell/app_constants.hpp"
#include "shell/window_builder.hpp"
#include "support/brotli_text.hpp"
#include "support/loopback_server.hpp"
#include "support/shell_harness.hpp"

namespace {

using gtk_test::brotli;

// What the page scripts left in a document, told to the test server once
// the document has been parsed.
std::string reporting(const std::string& where, const std::string& report_url) {
  return "<script>addEventListener('DOMContentLoaded', () => setTimeout(() => fetch('" + report_url +
         "', {method: 'POST', mode: 'no-cors', body: '" + where +
         " vorlix=' + (window.VORLIX_APP || '-') + ' voltar=' + !!document.getElementById('vxVoltar') + "
         "' vigia=' + (window.__vxVigia === true) + ' ' + location.href}), 300));</script>";
}

TEST(AppWindowGui, LocalPageGetsBothScriptsAndServiceFramesNone) {
  gtk_test::LoopbackServer server;
  const std::string host(quandor::SERVICE_HOST);
  const std::string report = server.url("/report");
  server.page("/loja", "<!doctype html><body>" + reporting("topo", report) + "<iframe src='http://" + host +
                           "/quadro'></iframe><iframe src='http://sub." + host + "/quadro'></iframe></body>");
  server.page("/quadro", "<!doctype html><body>" + reporting("quadro", report) + "</body>");

  platform::AppContext context = gtk_test::test_context();
  const std::vector<std::uint8_t> stored =
      brotli("<!doctype html><meta charset=utf-8><body>" + reporting("local", report) + "</body>");
  context.assets.pages.emplace("/index.html", std::span<const std::uint8_t>(stored));

  auto ran = gtk_test::run_with_shell({std::move(context)}, [&](platform::ShellApp app) {
    // The service host, and every other, reaches the test server.
    gtk_test::on_main<bool>([&] {
      gtk_test::proxy_all_through(server.port());
      return true;
    });
    // An address that does not parse: the window opens on the local page.
    ASSERT_TRUE(quandor::open_app_window(app, "main", "nao e um endereco"));
    auto local = server.wait_report("local ");
    ASSERT_TRUE(local);
    EXPECT_EQ(*local, "local vorlix=quandor voltar=true vigia=true webshell://localhost/index.html");

    auto window = platform::find_window(app, "main");
    ASSERT_TRUE(window);
    ASSERT_TRUE(platform::navigate_window(*window, *platform::url_from_text("http://" + host + "/loja")));
    auto top = server.wait_report("topo ");
    ASSERT_TRUE(top);
    EXPECT_EQ(*top, "topo vorlix=quandor voltar=true vigia=true http://" + host + "/loja");
    ASSERT_TRUE(server.wait_reports("quadro ", 2));
    std::vector<std::string> frames;
    for (const std::string& one : server.reports()) {
      if (one.starts_with("quadro ")) {
        frames.push_back(one);
      }
    }
    ASSERT_EQ(frames.size(), 2u);
    std::sort(frames.begin(), frames.end());
    EXPECT_EQ(frames[0], "quadro vorlix=- voltar=false vigia=false http://sub." + host + "/quadro");
    EXPECT_EQ(frames[1], "quadro vorlix=- voltar=false vigia=false http://" + host + "/quadro");
  });
  EXPECT_TRUE(ran) << ran.error();
}

}  // namespace
