// The navigation hook on the real engine's decisions: asked for frames and
// redirects, able to cancel them, run off the main loop; and addresses that
// the engine takes and our parser refuses, which never load.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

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

// The hook's answer about "lento" waits until the test lets it go, as the
// system opener's does while the program it started runs. A minute at most,
// so that a main loop stuck behind it ends the test instead of hanging it.
struct SlowAnswer {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool let_go = false;
  bool waited_for_the_test = false;
};

SlowAnswer& slow_answer() {
  static SlowAnswer slow;
  return slow;
}

void hold_slow_answer() {
  SlowAnswer& slow = slow_answer();
  std::unique_lock lock(slow.mutex);
  if (slow.entered) {
    return;
  }
  slow.entered = true;
  slow.changed.notify_all();
  slow.waited_for_the_test = slow.changed.wait_for(lock, 60s, [&] { return slow.let_go; });
}

// Cancels every address that holds "bloq"; takes its time over "lento".
bool test_hook(const platform::ParsedUrl& url) {
  {
    std::lock_guard lock(hook_log().mutex);
    hook_log().asked.push_back(url.href);
    if (g_main_context_is_owner(g_main_context_default())) {
      hook_log().main_thread_seen = true;
    }
  }
  if (url.href.find("lento") != std::string::npos) {
    hold_slow_answer();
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

// Waits for the hook to be asked about `href`; the limit only guards
// against a hang (a loaded machine may take long).
bool asked_within(const std::string& href, std::chrono::milliseconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!asked(href)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return true;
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

// Addresses a page might navigate to. Those that the engine takes and our
// parser refuses are what the test is about; which ones those are depends on
// both parsers, so the page reports the engine's reading and the test keeps
// the ones that diverge (there must be at least one).
const std::vector<std::string> kCandidates = {
    "https://xn--zca4946pblnc.evil.test/x",
    "https://xn----ptf.evil.test/",
    "https://\xF0\x9D\x8C\xA0\xC3\x9F\xF0\x96\xAB\xB1.evil.test/",
    "http://a%25b.evil.test/",
    "http://a%7Cb.evil.test/",
    "http://a^b.evil.test/",
    "http://a|b.evil.test/",
    "http://a%00b.evil.test/",
    "http://a%7Fb.evil.test/",
    "http://1.2.3.4.5/",
    "http://0x100000000/",
    "http://256.0.0.1/",
    "http://1.2.3.09/",
    "http://loja.09/",
    "http://xn--.evil.test/",
    "http://xn--a.evil.test/",
    "http://%E2%80%8B/",
    "http://[::1::]/",
    "http://[1:2:3:4:5:6:7:8:9]/",
    // ASCII labels whose Punycode decodes to what no IDNA processing lets
    // through: a leading combining mark, a joiner out of context, characters
    // that are disallowed or that mapping would change.
    "http://xn--a-ubb.evil.test/",
    "http://xn--ab-m1t.evil.test/",
    "http://xn--b-3ba.evil.test/",
    "http://xn--x-p10i.evil.test/",
    "http://xn--tsh.evil.test/",
    // Opaque hosts of other schemes with code points the standard forbids.
    "web+loja://a<b/x",
    "web+loja://a>b/x",
    "web+loja://a^b/x",
    "web+loja://a|b/x",
    "web+loja://a b/x",
    "web+loja://a[b/x",
    "web+loja://[x]/x",
    "web+loja://a%00b/x",
    "web+loja://a:b:c/x",
    "web+loja://a\\b/x",
};

// Our parser as it stands might come to agree with the engine on all of the
// above; this stand-in keeps a disagreement in the test: it refuses every
// host that holds "recusado", which the engine takes like any other.
platform::Result<platform::ParsedUrl> parser_refusing_recusado(std::string_view text) {
  auto url = platform::url_from_text(text);
  if (url && url->host && url->host->find("recusado") != std::string::npos) {
    return platform::fail("refused by the test's parser");
  }
  return url;
}

std::string js_text(const std::string& text) { return nlohmann::json(text).dump(); }

TEST(GtkNavigation, HookSeesFramesAndRedirectsCancelsAndNeverOpensWindows) {
  gtk_test::LoopbackServer server;
  server.page("/quadro-ok", reporting("quadro ok"));
  server.page("/quadro-bloq", reporting("quadro bloq"));
  server.page("/nav", "<!doctype html><iframe src='/quadro-ok'></iframe><iframe src='" +
                          server.url("/quadro-bloq", "localhost") + "'></iframe>" + reporting("nav"));
  server.page("/alvo-ok", reporting("alvo ok"));
  server.page("/alvo-bloq", reporting("alvo bloq"));
  server.page("/lento", reporting("lento"));
  redirect(server, "/redir-ok", "/alvo-ok");
  redirect(server, "/redir-recusa", "/alvo-bloq");
  std::string list = "[";
  for (const std::string& candidate : kCandidates) {
    list += (list.size() > 1 ? "," : "") + js_text(candidate);
  }
  list += "]";
  server.page("/leitura", "<!doctype html><meta charset=utf-8><script>const read = " + list + R"(.map((c) => {
      try { return new URL(c).href; } catch (e) { return null; } });
    fetch('/report', {method: 'POST', body: 'leitura ' + JSON.stringify(read)});</script>)");
  server.page("/controle", reporting("controle"));

  gtk_test::HarnessOptions harness{gtk_test::test_context()};
  harness.navigation_parser = &parser_refusing_recusado;
  auto ran = gtk_test::run_with_shell(std::move(harness), [&](platform::ShellApp app) {
    // Every host a page names reaches this server, so that a load that
    // should not happen would be seen.
    gtk_test::on_main<bool>([&] {
      gtk_test::proxy_all_through(server.port());
      return true;
    });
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
    EXPECT_TRUE(asked_within(server.url("/alvo-bloq")));

    // A hook that takes its time leaves the main loop free meanwhile: while
    // the answer is held, the main loop still runs work, and only then is
    // the answer let go.
    go("/lento");
    {
      SlowAnswer& slow = slow_answer();
      std::unique_lock lock(slow.mutex);
      ASSERT_TRUE(slow.changed.wait_for(lock, 60s, [&] { return slow.entered; })) << "the hook was never asked";
    }
    EXPECT_TRUE(gtk_test::on_main<bool>([] { return true; }));
    {
      SlowAnswer& slow = slow_answer();
      std::lock_guard lock(slow.mutex);
      slow.let_go = true;
      slow.changed.notify_all();
    }
    ASSERT_TRUE(server.wait_report("lento"));
    {
      SlowAnswer& slow = slow_answer();
      std::lock_guard lock(slow.mutex);
      EXPECT_TRUE(slow.waited_for_the_test) << "the main loop waited for the hook";
    }

    // The engine's reading of the candidates, and ours.
    go("/leitura");
    auto reading = server.wait_report("leitura ");
    ASSERT_TRUE(reading);
    const nlohmann::json read = nlohmann::json::parse(reading->substr(std::string("leitura ").size()));
    std::vector<std::string> diverging;
    for (std::size_t i = 0; i < kCandidates.size(); ++i) {
      if (read[i].is_string() && !platform::url_from_text(read[i].get<std::string>())) {
        diverging.push_back(kCandidates[i]);
      }
    }
    std::printf("addresses the engine takes and our parser refuses: %zu of %zu\n", diverging.size(),
                kCandidates.size());
    diverging.push_back("http://recusado.test/x");
    for (std::size_t i = 0; i < kCandidates.size(); ++i) {
      const bool ours = read[i].is_string() && platform::url_from_text(read[i].get<std::string>()).has_value();
      std::printf("  %s -> engine %s, ours %s\n", kCandidates[i].c_str(), read[i].dump().c_str(),
                  read[i].is_string() ? (ours ? "parses" : "refuses") : "-");
    }

    // The control: a host of its own, through the same proxy, loads.
    go("/leitura?x");
    ASSERT_TRUE(platform::navigate_window(window, *platform::url_from_text("http://permitido.test/controle")));
    ASSERT_TRUE(server.wait_report("controle"));

    // Each diverging address, top level and in a frame: the page stays, the
    // hook is never asked, and the engine requests nothing.
    for (std::size_t i = 0; i < diverging.size(); ++i) {
      const std::string n = std::to_string(i);
      server.page("/salto-" + n, "<!doctype html><meta charset=utf-8><script>location.href = " + js_text(diverging[i]) +
                                     "; setTimeout(() => fetch('/report', {method: 'POST', body: 'ficou " + n +
                                     "'}), 1500);</script>");
      server.page("/quadro-" + n,
                  "<!doctype html><meta charset=utf-8><iframe id=q></iframe><script>q.src = " + js_text(diverging[i]) +
                      "; setTimeout(() => fetch('/report', {method: 'POST', body: 'moldura " + n +
                      "'}), 1500);</script>");
      const std::size_t hooked = [] {
        std::lock_guard lock(hook_log().mutex);
        return hook_log().asked.size();
      }();
      go("/salto-" + n);
      ASSERT_TRUE(server.wait_report("ficou " + n)) << diverging[i];
      EXPECT_EQ(*platform::window_url(window), server.url("/salto-" + n)) << diverging[i];
      go("/quadro-" + n);
      ASSERT_TRUE(server.wait_report("moldura " + n)) << diverging[i];
      std::lock_guard lock(hook_log().mutex);
      for (std::size_t k = hooked; k < hook_log().asked.size(); ++k) {
        const std::string& one = hook_log().asked[k];
        // The frame's first, empty document is asked about too.
        EXPECT_TRUE(one == server.url("/salto-" + n) || one == server.url("/quadro-" + n) || one == "about:blank")
            << "the hook was asked about " << one << " for " << diverging[i];
      }
    }
    const std::string own = "127.0.0.1:" + std::to_string(server.port());
    const std::string local = "localhost:" + std::to_string(server.port());
    for (const gtk_test::HttpRequest& request : server.requests()) {
      EXPECT_TRUE(request.proxied_host.empty() || request.proxied_host == own || request.proxied_host == local ||
                  request.proxied_host == "permitido.test")
          << "the engine asked for " << request.method << " " << request.proxied_host << request.target;
    }

    EXPECT_TRUE(server.requests_for("/quadro-bloq").empty());
    EXPECT_TRUE(server.requests_for("/alvo-bloq").empty());
  });
  EXPECT_TRUE(ran) << ran.error();
  EXPECT_FALSE(hook_log().main_thread_seen) << "the hook ran on the main loop";
}

}  // namespace
