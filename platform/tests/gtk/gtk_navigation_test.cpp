// The navigation hook on the real engine's decisions: asked for frames and
// redirects, able to cancel them, run off the main loop, and the route of
// requests for new windows.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "support/loopback_server.hpp"
#include "support/shell_harness.hpp"

namespace {

using namespace std::chrono_literals;

struct HookLog {
  std::mutex mutex;
  std::vector<std::string> asked;
  bool main_thread_seen = false;
};

HookLog& hook_log() {
  static HookLog log;
  return log;
}

// Cancels every address that holds "bloq"; takes its time over "lento", as
// the system opener does while the program it started runs.
bool test_hook(const platform::ParsedUrl& url) {
  {
    std::lock_guard lock(hook_log().mutex);
    hook_log().asked.push_back(url.href);
    if (g_main_context_is_owner(g_main_context_default())) {
      hook_log().main_thread_seen = true;
    }
  }
  if (url.href.find("lento") != std::string::npos) {
    std::this_thread::sleep_for(2500ms);
  }
  return url.href.find("bloq") == std::string::npos;
}

bool asked(const std::string& href) {
  std::lock_guard lock(hook_log().mutex);
  for (const std::string& one : hook_log().asked) {
    if (one == href) {
      return true;
    }
  }
  return false;
}

std::string reporting(const std::string& what) {
  return "<!doctype html><script>fetch('/report',{method:'POST',body:'" + what + "'});</script>";
}

void redirect(gtk_test::LoopbackServer& server, const std::string& from, const std::string& to) {
  server.route(from, [to](const gtk_test::HttpRequest&) {
    gtk_test::HttpResponse response;
    response.status = 302;
    response.headers.emplace_back("Location", to);
    return response;
  });
}

TEST(GtkNavigation, HookSeesFramesAndRedirectsCancelsAndNeverOpensWindows) {
  gtk_test::LoopbackServer server;
  server.page("/quadro-ok", reporting("quadro ok"));
  server.page("/quadro-bloq", reporting("quadro bloq"));
  server.page("/nav", "<!doctype html><iframe src='/quadro-ok'></iframe><iframe src='" +
                          server.url("/quadro-bloq", "localhost") + "'></iframe>" + reporting("nav"));
  server.page("/alvo-ok", reporting("alvo ok"));
  server.page("/alvo-bloq", reporting("alvo bloq"));
  server.page("/lento", reporting("lento"));
  server.page("/popup-ok", reporting("popup ok"));
  server.page("/blank-ok", reporting("blank ok"));
  server.page("/popup-bloq", reporting("popup bloq"));
  redirect(server, "/redir-ok", "/alvo-ok");
  redirect(server, "/redir-recusa", "/alvo-bloq");
  server.page("/abre", R"(<!doctype html><a id=a target=_blank href="/blank-ok">x</a><script>
    if (location.search === '?janela') window.open('/popup-ok');
    if (location.search === '?recusa') window.open('/popup-bloq');
    if (location.search === '?vazia') window.open();
    if (location.search === '?link') document.getElementById('a').click();
    fetch('/report',{method:'POST',body:'abre '+location.search});
  </script>)");

  auto ran = gtk_test::run_with_shell({gtk_test::test_context()}, [&](platform::ShellApp app) {
    platform::WindowOptions options = gtk_test::plain_window("main", server.url("/nav"));
    options.navigation_hook = &test_hook;
    ASSERT_TRUE(platform::new_shell_window(app, options));
    auto window = *platform::find_window(app, "main");
    auto go = [&](const std::string& path) {
      ASSERT_TRUE(platform::navigate_window(window, *platform::url_from_text(server.url(path))));
    };

    // Frames: both asked, the cancelled one never requested.
    ASSERT_TRUE(server.wait_report("quadro ok"));
    ASSERT_TRUE(server.wait_report("nav"));
    EXPECT_TRUE(asked(server.url("/nav")));
    EXPECT_TRUE(asked(server.url("/quadro-ok")));
    EXPECT_TRUE(asked(server.url("/quadro-bloq", "localhost")));

    // Redirects: the target is asked too, and can be cancelled.
    go("/redir-ok");
    ASSERT_TRUE(server.wait_report("alvo ok"));
    EXPECT_TRUE(asked(server.url("/redir-ok")));
    EXPECT_TRUE(asked(server.url("/alvo-ok")));
    go("/redir-recusa");
    for (int i = 0; i < 50 && !asked(server.url("/alvo-bloq")); ++i) {
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(asked(server.url("/alvo-bloq")));

    // A hook that takes its time leaves the main loop free meanwhile.
    go("/lento");
    std::this_thread::sleep_for(300ms);
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(gtk_test::on_main<bool>([] { return true; }));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms) << "the main loop waited for the hook";
    ASSERT_TRUE(server.wait_report("lento"));

    // Requests for new windows: through the hook, into the same web view.
    gtk_test::on_main<bool>([] {
      GtkWidget* view = gtk_test::web_view_of(gtk_test::toplevel_titled("Quandor teste main"));
      webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                                    TRUE);
      return true;
    });
    go("/abre?janela");
    EXPECT_TRUE(server.wait_report("popup ok"));
    go("/abre?link");
    EXPECT_TRUE(server.wait_report("blank ok"));
    go("/abre?vazia");
    ASSERT_TRUE(server.wait_report("abre ?vazia"));
    go("/abre?recusa");
    ASSERT_TRUE(server.wait_report("abre ?recusa"));
    for (int i = 0; i < 30 && !asked(server.url("/popup-bloq")); ++i) {
      std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(asked(server.url("/popup-bloq")));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(gtk_test::on_main<guint>([] { return g_list_model_get_n_items(gtk_window_get_toplevels()); }), 1u);
    EXPECT_EQ(*platform::window_url(window), server.url("/abre?recusa"));

    EXPECT_TRUE(server.requests_for("/quadro-bloq").empty());
    EXPECT_TRUE(server.requests_for("/alvo-bloq").empty());
    EXPECT_TRUE(server.requests_for("/popup-bloq").empty());
  });
  EXPECT_TRUE(ran) << ran.error();
  EXPECT_FALSE(hook_log().main_thread_seen) << "the hook ran on the main loop";
}

}  // namespace
