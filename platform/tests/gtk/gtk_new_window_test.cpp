// Requests for new windows in the real engine: what the hook lets through
// opens in a new window of the shell, made like the opener's, with a label of
// its own; the calling page stays; at most eight such windows; an address the
// hook keeps out, or one our parser refuses, opens nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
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
};

HookLog& hook_log() {
  static HookLog log;
  return log;
}

bool test_hook(const platform::ParsedUrl& url) {
  std::lock_guard lock(hook_log().mutex);
  hook_log().asked.push_back(url.href);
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

guint toplevels() {
  return gtk_test::on_main<guint>([] { return g_list_model_get_n_items(gtk_window_get_toplevels()); });
}

// Polls `done` until it holds; the limit only guards against a hang (a
// loaded machine may take long for what is quick here).
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

bool wait_toplevels(guint count) {
  return eventually([count] { return toplevels() == count; });
}

// Refuses every host that holds "recusado", which the engine takes: a
// disagreement between the engine's parser and ours that lasts.
platform::Result<platform::ParsedUrl> parser_refusing_recusado(std::string_view text) {
  auto url = platform::url_from_text(text);
  if (url && url->host && url->host->find("recusado") != std::string::npos) {
    return platform::fail("refused by the test's parser");
  }
  return url;
}

std::string reporting(const std::string& what) {
  return "<!doctype html><script>fetch('/report',{method:'POST',body:'" + what +
         " ' + (window.__janela || '') + ' ' + location.search});</script>";
}

TEST(GtkNewWindow, OpensAShellWindowOfItsOwnThroughTheHookAtMostEight) {
  gtk_test::LoopbackServer server;
  server.page("/popup-ok", reporting("popup ok"));
  server.page("/blank-ok", reporting("blank ok"));
  server.page("/popup-bloq", reporting("popup bloq"));
  server.page("/abre", R"(<!doctype html><a id=a target=_blank href="/blank-ok">x</a><script>
    if (location.search === '?janela') window.open('/popup-ok?1');
    if (location.search === '?recusa') window.open('/popup-bloq');
    if (location.search === '?vazia') { window.open(); window.open('about:blank'); }
    if (location.search === '?divergente') {
      window.open('http://recusado.evil.test/');
    }
    if (location.search === '?link') document.getElementById('a').click();
    if (location.search === '?muitas') for (let i = 0; i < 12; i++) window.open('/popup-ok?m' + i);
    fetch('/report',{method:'POST',body:'abre '+location.search});
  </script>)");

  gtk_test::HarnessOptions harness{gtk_test::test_context()};
  harness.navigation_parser = &parser_refusing_recusado;
  auto ran = gtk_test::run_with_shell(std::move(harness), [&](platform::ShellApp app) {
    platform::WindowOptions options = gtk_test::plain_window("main", server.url("/abre?inicio"));
    options.navigation_hook = &test_hook;
    // The opener's own scripts go with it into the new windows.
    options.init_scripts.push_back({"window.__janela = 'com-scripts';", true});
    ASSERT_TRUE(platform::new_shell_window(app, options));
    ASSERT_TRUE(server.wait_report("abre ?inicio"));
    auto window = *platform::find_window(app, "main");
    auto go = [&](const std::string& path) {
      ASSERT_TRUE(platform::navigate_window(window, *platform::url_from_text(server.url(path))));
    };
    // Without a user gesture the engine asks for no window at all; this test
    // lets scripts open them so that each case needs no click.
    gtk_test::on_main<bool>([] {
      GtkWidget* view = gtk_test::web_view_of(gtk_test::toplevel_titled("Quandor teste main"));
      webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                                    TRUE);
      return true;
    });

    // window.open: a window of the shell's own, labelled apart, the opener
    // staying where it was.
    go("/abre?janela");
    auto popup = server.wait_report("popup ok");
    ASSERT_TRUE(popup);
    EXPECT_EQ(*popup, "popup ok com-scripts ?1");
    EXPECT_TRUE(asked(server.url("/popup-ok?1")));
    ASSERT_TRUE(platform::find_window(app, "popup-1"));
    EXPECT_EQ(*platform::window_url(*platform::find_window(app, "popup-1")), server.url("/popup-ok?1"));
    EXPECT_EQ(*platform::window_url(window), server.url("/abre?janela"));
    EXPECT_TRUE(wait_toplevels(2));

    // A target=_blank link: the same.
    go("/abre?link");
    EXPECT_TRUE(server.wait_report("blank ok"));
    EXPECT_TRUE(platform::find_window(app, "popup-2"));
    EXPECT_TRUE(wait_toplevels(3));

    // Kept out by the hook, without an address, or refused by our parser:
    // nothing opens.
    go("/abre?recusa");
    ASSERT_TRUE(server.wait_report("abre ?recusa"));
    go("/abre?vazia");
    ASSERT_TRUE(server.wait_report("abre ?vazia"));
    go("/abre?divergente");
    ASSERT_TRUE(server.wait_report("abre ?divergente"));
    EXPECT_TRUE(eventually([&] { return asked(server.url("/popup-bloq")); }));
    std::this_thread::sleep_for(1000ms);
    EXPECT_EQ(toplevels(), 3u);
    EXPECT_TRUE(server.requests_for("/popup-bloq").empty());
    {
      std::lock_guard lock(hook_log().mutex);
      for (const std::string& one : hook_log().asked) {
        EXPECT_EQ(one.find("evil.test"), std::string::npos) << "the hook was asked about " << one;
      }
    }

    // Twelve asked for: six more fit, the rest go nowhere.
    go("/abre?muitas");
    ASSERT_TRUE(server.wait_report("abre ?muitas"));
    EXPECT_TRUE(server.wait_reports("popup ok", 7));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(toplevels(), 9u);
    EXPECT_TRUE(platform::find_window(app, "popup-8"));
    EXPECT_FALSE(platform::find_window(app, "popup-9"));
    EXPECT_EQ(server.requests_for("/popup-ok").size(), 7u);

    // A closed one makes room again, under a label not used before.
    gtk_test::on_main<bool>([] {
      GListModel* windows = gtk_window_get_toplevels();
      for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
        auto* one = GTK_WINDOW(g_list_model_get_item(windows, i));
        g_object_unref(one);
        if (one != gtk_test::toplevel_titled("Quandor teste main")) {
          gtk_window_destroy(one);
          break;
        }
      }
      return true;
    });
    EXPECT_TRUE(wait_toplevels(8));
    go("/abre?janela");
    EXPECT_TRUE(server.wait_reports("popup ok", 8));
    EXPECT_TRUE(wait_toplevels(9));
    EXPECT_TRUE(platform::find_window(app, "popup-9"));
  });
  EXPECT_TRUE(ran) << ran.error();
}

}  // namespace
