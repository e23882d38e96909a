// Large calls in the real engine: a body past 64 KiB is read and parsed off
// the main loop and its command still runs on the main thread; segments of a
// call are joined in order, and out of order or unbegun ones refused; JSON
// nested past the limit is refused with the argument error. The main loop's
// longest stall during a 2 MiB print-sized call is written to the log (a
// figure to read, not a condition of the test).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#include "support/loopback_server.hpp"
#include "support/shell_harness.hpp"

namespace {

using namespace std::chrono_literals;

// Counts handler runs that happened while the default main context was owned, that is, on the main
// loop.
std::atomic<int>& on_main_thread_runs() {
  static std::atomic<int> runs{0};
  return runs;
}

// Replies with the length of the "dados" string, or 0 when the arguments are not an object holding
// one; the nested-array call below gets 0 for that reason.
bool size_handler(platform::CommandRequest request) {
  if (request.name != "tamanho") {
    return false;
  }
  if (g_main_context_is_owner(g_main_context_default())) {
    ++on_main_thread_runs();
  }
  const auto* args = std::get_if<nlohmann::json>(&request.args);
  std::size_t size = 0;
  if (args != nullptr && args->is_object() && args->contains("dados") && (*args)["dados"].is_string()) {
    size = (*args)["dados"].get_ref<const std::string&>().size();
  }
  platform::send_reply(request, nlohmann::json(size));
  return true;
}

// The longest gap between turns of a 1 ms timer on the main loop.
struct StallMeter {
  // Guards last and longest: tick writes them on the main loop while the test thread reads the
  // result.
  std::mutex mutex;
  std::chrono::steady_clock::time_point last;
  std::chrono::steady_clock::duration longest{};
  guint source = 0;
};

// Each turn records the gap since the previous one; with a 1 ms timer a gap of 40 ms means the
// loop was held for about 39 ms. It keeps running until its source is removed.
gboolean tick(gpointer data) {
  auto* meter = static_cast<StallMeter*>(data);
  std::lock_guard lock(meter->mutex);
  auto now = std::chrono::steady_clock::now();
  meter->longest = std::max(meter->longest, now - meter->last);
  meter->last = now;
  return G_SOURCE_CONTINUE;
}

// A grant limited to windows whose label matches the glob "main".
platform::GrantEntry entry(platform::GrantOrigin origin) {
  platform::GrantEntry grant{std::move(origin), {}, {}, std::nullopt};
  grant.window_patterns.push_back(*platform::compile_glob("main"));
  return grant;
}

TEST(GtkLargeCall, ParsedOffTheMainLoopRunOnItAndDepthBounded) {
  gtk_test::LoopbackServer server;
  // window.chamar runs one scenario per name and reports each result to /report, prefixed with
  // that name, or with "erro" when it throws.
  server.page("/grande", R"(<!doctype html><script>
    const tell = (t) => fetch('/report', {method: 'POST', body: t});
    const core = window.__WEBSHELL__.core;
    window.chamar = async (what) => {
      try {
        if (what === 'grande') {
          const dados = 'QUJD'.repeat(699051);  // 2 MiB as Base64
          await tell('pronto');
          await new Promise((r) => setTimeout(r, 300));
          await tell('grande ' + await core.invoke('tamanho', {dados}));
        } else if (what === 'pequeno') {
          await tell('pequeno ' + await core.invoke('tamanho', {dados: 'abc'}));
        } else if (what === 'fundo') {
          const r = await fetch('webshell-ipc://localhost/tamanho', {method: 'POST',
              headers: {'webshell-invoke-key': window.__chaveTeste, 'Content-Type': 'application/json'},
              body: '['.repeat(16 * 1024 * 1024)});
          await tell('fundo ' + r.status + ' ' + await r.text());
        } else if (what === 'segmentos') {
          const send = async (segment, body) => {
            const r = await fetch('webshell-ipc://localhost/tamanho', {method: 'POST', body,
                headers: {'webshell-invoke-key': window.__chaveTeste, 'Content-Type': 'application/json',
                          'webshell-call-segment': segment}});
            return r.status + ' ' + await r.text();
          };
          const out = [];
          for (const [segment, body] of [['X 0 2', '{}'], ['p1 1 2', '{}'], ['p2 0 2', '{"dados":"ab'],
                                       ['p2 1 2', 'cdef"}'], ['p3 0 3', '{"da'], ['p3 2 3', 'x"}']]) {
            out.push(await send(segment, body));
          }
          await tell('segmentos ' + out.join(' | '));
        } else if (what === 'limite') {
          await tell('limite ' + await core.invoke('tamanho', JSON.parse('['.repeat(127) + ']'.repeat(127))));
        }
      } catch (e) { await tell(what + ' erro ' + e); }
    };
    tell('carregada');
  </script>)");

  platform::AppContext context = gtk_test::test_context();
  context.page_api_scripts->scripts.push_back("window.__chaveTeste='__WEBSHELL_INVOKE_KEY__';");
  platform::CommandGrant grant;
  const std::string pattern = server.url("/*");
  grant.push_back(entry(platform::RemoteOrigin{pattern, *platform::access_url_pattern(pattern)}));
  context.access.allowed.emplace("tamanho", std::move(grant));
  context.access.own_commands_gated = true;

  gtk_test::HarnessOptions options{std::move(context)};
  options.command_handler = &size_handler;
  auto ran = gtk_test::run_with_shell(std::move(options), [&](platform::ShellApp app) {
    ASSERT_TRUE(platform::new_shell_window(app, gtk_test::plain_window("main", server.url("/grande"))));
    ASSERT_TRUE(server.wait_report("carregada"));
    // Starts a scenario and returns at once; its result arrives later through the server's
    // reports.
    auto call = [&](const std::string& what) {
      std::string script = "window.chamar('" + what + "'); return true;";
      EXPECT_EQ(gtk_test::evaluate_in("Quandor teste main", script), "true");
    };

    call("pequeno");
    EXPECT_EQ(*server.wait_report("pequeno"), "pequeno 3");

    // The same meter over an idle stretch first: on a shared machine the
    // loop stalls without any call, and the figure below reads against it.
    StallMeter idle;
    // The timer is added on the main loop, with last set first so the first gap is measured from
    // the start.
    gtk_test::on_main<bool>([&] {
      idle.last = std::chrono::steady_clock::now();
      idle.source = g_timeout_add(1, &tick, &idle);
      return true;
    });
    std::this_thread::sleep_for(3s);
    gtk_test::on_main<bool>([&] {
      g_source_remove(idle.source);
      return true;
    });
    std::printf("main loop's longest stall over 3 s with no call: %.1f ms\n",
                std::chrono::duration<double, std::milli>(idle.longest).count());

    StallMeter meter;
    // The page reports "pronto" once its string is built and then waits 300 ms, so the meter below
    // is already running when the call starts.
    call("grande");
    ASSERT_TRUE(server.wait_report("pronto"));
    gtk_test::on_main<bool>([&] {
      meter.last = std::chrono::steady_clock::now();
      meter.source = g_timeout_add(1, &tick, &meter);
      return true;
    });
    auto big = server.wait_report("grande");
    gtk_test::on_main<bool>([&] {
      g_source_remove(meter.source);
      return true;
    });
    ASSERT_TRUE(big);
    // Four characters repeated 699051 times: 2796204 bytes.
    const std::size_t expected = 4 * 699051;
    EXPECT_EQ(*big, "grande " + std::to_string(expected));
    std::printf("main loop's longest stall during a %zu-byte call: %.1f ms\n", expected,
                std::chrono::duration<double, std::milli>(meter.longest).count());

    call("segmentos");
    // Headers read "call index count": X is refused as malformed, p1 starting at index 1 as never
    // begun, p2's first part gets null and its second completes the body, 6 bytes of "dados", and
    // p3 skipping index 1 is out of order.
    EXPECT_EQ(*server.wait_report("segmentos"),
              "segmentos 400 the segment header of the call is malformed"
              " | 400 a segment of a call that was not begun, or was dropped | 200 null | 200 6"
              " | 200 null | 400 a segment of the call came out of order");

    call("limite");
    // 127 nested arrays are accepted; the arguments are an array, not an object, so the size is 0.
    EXPECT_EQ(*server.wait_report("limite"), "limite 0");
    call("fundo");
    // A 16 MiB body of opening brackets, given a long wait, is refused with the argument error
    // before any handler runs.
    EXPECT_EQ(*server.wait_report("fundo", 120s),
              "fundo 400 invalid arguments: the body of the call nests deeper than 128 levels");
    // Four handler runs: the small call, the large call, the completed p2 and the nested arrays.
    // The handler always replies with a number, so the null replies to partial segments came
    // without it.
    EXPECT_EQ(on_main_thread_runs().load(), 4) << "a command ran off the main thread";
  });
  EXPECT_TRUE(ran) << ran.error();
}

}  // namespace
