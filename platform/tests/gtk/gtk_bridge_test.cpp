// The command channel in the real engine: the caller's origin comes from the
// engine, the access check runs first, a call without this run's key is
// dropped, replies settle the page's promise; the splash page on the page
// scheme; events reach native listeners and pages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/brotli_text.hpp"
#include "support/loopback_server.hpp"
#include "support/shell_harness.hpp"

namespace {

using namespace std::chrono_literals;

// One counter for the whole process, read as a running total: 1 after the bridge page's calls, 2
// after the local page's call.
std::atomic<int>& handler_runs() {
  static std::atomic<int> runs{0};
  return runs;
}

// Answers only "eco" and returns false for any other name; the reply echoes the JSON arguments
// (null when they are not JSON) and the window's label.
bool echo_handler(platform::CommandRequest request) {
  if (request.name != "eco") {
    return false;
  }
  ++handler_runs();
  const nlohmann::json* args = std::get_if<nlohmann::json>(&request.args);
  platform::send_reply(request,
                       nlohmann::json{{"eco", args != nullptr ? *args : nullptr}, {"janela", request.window_label}});
  return true;
}

// A grant for one origin, limited to windows whose label matches the glob "main"; its other fields
// stay empty.
platform::GrantEntry entry(platform::GrantOrigin origin) {
  platform::GrantEntry grant{std::move(origin), {}, {}, std::nullopt};
  grant.window_patterns.push_back(*platform::compile_glob("main"));
  return grant;
}

using gtk_test::brotli;

// Pages report what their calls gave.
constexpr const char* kTell = "function tell(t){return fetch('/report',{method:'POST',body:t});}";

TEST(GtkBridge, OriginFromTheEngineKeyAndCheckFirst) {
  gtk_test::LoopbackServer server;
  // The frame is served under the host name "localhost", unlike the bridge page, so the same
  // server gives it a different origin.
  const std::string frame_url = server.url("/quadro", "localhost");
  server.page("/quadro", std::string("<!doctype html><script>") + kTell + R"(
    addEventListener('message', async (m) => {
      const where = (location.search || '?cruzado').slice(1);
      try {
        const r = await fetch('webshell-ipc://localhost/eco', {method: 'POST',
            headers: {'webshell-invoke-key': m.data, 'Content-Type': 'application/json'}, body: '{"x":2}'});
        await tell('frame ' + where + ' ' + r.status + ' ' + await r.text());
      } catch (e) { await tell('frame ' + where + ' erro ' + e); }
    });
  </script>)");
  // In order: a granted call, an unknown command, a call with no key, a call with a key of 32
  // zeros; then the key is posted to both frames, the second of them sandboxed.
  server.page("/ponte", std::string("<!doctype html><script>") + kTell + R"(
    const core = window.__WEBSHELL__.core;
    core.__listen('teste://evento', (p) => tell('event ' + JSON.stringify(p)));
    (async () => {
      try { await tell('granted ' + JSON.stringify(await core.invoke('eco', {x: 1}))); }
      catch (e) { await tell('granted erro ' + e); }
      try { await core.invoke('nao_existe', {}); await tell('unknown answered'); }
      catch (e) { await tell('unknown ' + e); }
      try { const r = await fetch('webshell-ipc://localhost/eco', {method: 'POST', body: '{}'});
            await tell('nokey answered ' + r.status); }
      catch (e) { await tell('nokey dropped ' + e.name); }
      try { const r = await fetch('webshell-ipc://localhost/eco', {method: 'POST', body: '{}',
                                  headers: {'webshell-invoke-key': '0'.repeat(32)}});
            await tell('badkey answered ' + r.status); }
      catch (e) { await tell('badkey dropped ' + e.name); }
      for (const f of document.querySelectorAll('iframe')) f.contentWindow.postMessage(window.__chaveTeste, '*');
      await tell('ponte pronta');
    })();
  </script><iframe src=")" + frame_url +
                            R"("></iframe><iframe sandbox="allow-scripts" src=")" + frame_url +
                            R"(?isolado"></iframe>)");

  platform::AppContext context = gtk_test::test_context();
  // A test-only page script learns the key, so that a frame can be handed it:
  // even with the key, a frame of another origin gets no grant.
  const std::string key_script = "window.__chaveTeste='__WEBSHELL_INVOKE_KEY__';";
  context.page_api_scripts->scripts.push_back(key_script);
  platform::CommandGrant grant;
  // Two grants for "eco": the application's own pages, and any page of the test server matched by
  // the pattern.
  grant.push_back(entry(platform::LocalOrigin{}));
  const std::string pattern = server.url("/*");
  grant.push_back(entry(platform::RemoteOrigin{pattern, *platform::access_url_pattern(pattern)}));
  context.access.allowed.emplace("eco", std::move(grant));
  context.access.own_commands_gated = true;
  const std::string splash = std::string("<!doctype html><meta charset=utf-8><title>abertura</title><script>") + R"(
    window.__WEBSHELL__.core.invoke('eco', {local: 1}).then(
      (v) => fetch(')" + server.url("/report") +
                             R"(', {method: 'POST', mode: 'no-cors',
                    body: 'local ' + JSON.stringify(v) + ' ' + location.href}),
      (e) => fetch(')" + server.url("/report") +
                             R"(', {method: 'POST', mode: 'no-cors', body: 'local erro ' + e}));
  </script>)";
  // The splash page is stored compressed under "/index.html"; the navigation below shows it served
  // for an arbitrary path on the page scheme.
  const std::vector<std::uint8_t> stored = brotli(splash);
  context.assets.pages.emplace("/index.html", std::span<const std::uint8_t>(stored));

  std::atomic<int> native_events{0};
  gtk_test::HarnessOptions options{std::move(context)};
  options.command_handler = &echo_handler;
  auto ran = gtk_test::run_with_shell(std::move(options), [&](platform::ShellApp app) {
    // Counts only the payload the test emits, so any other delivery leaves the count unchanged.
    platform::listen_app_event(app, "teste://evento", [&](std::string_view payload) {
      if (payload == R"(["a",1])") {
        ++native_events;
      }
    });
    ASSERT_TRUE(platform::new_shell_window(app, gtk_test::plain_window("main", server.url("/ponte"))));
    ASSERT_TRUE(server.wait_report("ponte pronta"));

    auto granted = server.wait_report("granted");
    ASSERT_TRUE(granted);
    EXPECT_EQ(*granted, R"(granted {"eco":{"x":1},"janela":"main"})");
    // An unknown command is refused by the access check before any handler is tried.
    EXPECT_EQ(*server.wait_report("unknown"), "unknown Command nao_existe not allowed by ACL");
    // A call without this run's key, or with a wrong one, gets no response at all, so the page's
    // fetch rejects with a TypeError instead of seeing an error status.
    EXPECT_EQ(*server.wait_report("nokey"), "nokey dropped TypeError");
    EXPECT_EQ(*server.wait_report("badkey"), "badkey dropped TypeError");
    // The origin is the frame's own, as the engine reports it.
    EXPECT_EQ(*server.wait_report("frame cruzado"), "frame cruzado 400 Command eco not allowed by ACL");
    EXPECT_EQ(*server.wait_report("frame isolado"), "frame isolado 400 Command eco not allowed by ACL");
    // Only the granted call reached echo_handler; the refused and dropped ones never did.
    EXPECT_EQ(handler_runs().load(), 1) << "a refused or dropped call reached the handler";

    // Events: native listeners and the page's.
    platform::emit_app_event(app, "teste://evento", R"(["a",1])");
    EXPECT_EQ(*server.wait_report("event"), R"(event ["a",1])");
    // The native listener saw the emitted payload exactly once.
    EXPECT_EQ(native_events.load(), 1);

    // The application's own page, served on the page scheme, is local.
    auto window = *platform::find_window(app, "main");
    ASSERT_TRUE(platform::navigate_window(window, *platform::url_from_text("webshell://localhost/qualquer/coisa?x#y")));
    auto local = server.wait_report("local");
    ASSERT_TRUE(local);
    // The page still reports the URL it was navigated to, query and fragment included, and its
    // call passed as local.
    EXPECT_EQ(*local, R"(local {"eco":{"local":1},"janela":"main"} webshell://localhost/qualquer/coisa?x#y)");
    EXPECT_EQ(handler_runs().load(), 2);
  });
  // ran carries the harness's error when the shell itself could not run.
  EXPECT_TRUE(ran) << ran.error();
}

}  // namespace
