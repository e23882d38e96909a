// The invocation key in the real engine: a page that lies in wait for it
// with setters and getters on the prototypes a request passes through, and
// with replaced globals, installed after the page scripts ran, never sees it
// while its calls still carry it: through core.invoke and through the link
// opener's click.
#include <gtest/gtest.h>

#include "support/loopback_server.hpp"
#include "support/shell_harness.hpp"

namespace {

// Installed by the page itself; records whatever each trap is handed.
constexpr const char* kTraps = R"(
  const seen = [];
  const keep = (where, value) => seen.push({ where, value });
  const names = ['webshell-invoke-key', 'Content-Type', 'content-type', 'headers', 'method', 'body', 'signal',
    'mode', 'credentials', 'cache', 'redirect', 'referrer', 'referrerPolicy', 'integrity', 'keepalive', 'window',
    'priority', 'duplex', 'toJSON', 'then'];
  for (const name of names) {
    Object.defineProperty(Object.prototype, name, {
      configurable: true,
      get() { keep('get ' + name, this); return undefined; },
      set(v) { keep('set ' + name, [this, v]);
               Object.defineProperty(this, name, { value: v, writable: true, enumerable: true, configurable: true }); },
    });
  }
  Object.defineProperty(Object.prototype, Symbol.iterator, {
    configurable: true, get() { keep('iterator', this); return undefined; } });
  const realFetch = window.fetch;
  window.fetch = function (...args) { keep('fetch', args); return realFetch.apply(this, args); };
  const RealHeaders = window.Headers;
  for (const m of ['set', 'append', 'get', 'has', 'entries', 'forEach']) {
    const f = RealHeaders.prototype[m];
    RealHeaders.prototype[m] = function (...args) { keep('Headers.' + m, [this, args]); return f.apply(this, args); };
  }
  window.Headers = function (...args) { keep('new Headers', args); return new RealHeaders(...args); };
  const realStringify = JSON.stringify;
  JSON.stringify = function (...args) { keep('stringify', args); return realStringify.apply(this, args); };
  const realThen = Promise.prototype.then;
  Promise.prototype.then = function (...args) { keep('then', this); return realThen.apply(this, args); };
  window.Reflect = { apply() { keep('Reflect.apply', arguments); } };
)";

TEST(GtkPageKey, PageCodeNeverSeesTheKeyItsCallsCarry) {
  gtk_test::LoopbackServer server;
  server.page("/armadilha", std::string(R"(<!doctype html><a id=a target=_blank href="https://loja.test/ajuda">x</a>
    <script>)") + kTraps + R"(
    const tell = (t) => realFetch('/report', {method: 'POST', body: t});
    (async () => {
      let answer;
      try { answer = 'ok ' + await window.__WEBSHELL__.core.invoke('eco', {a: 1}); }
      catch (e) { answer = 'recusada ' + e; }
      document.getElementById('a').click();
      await new Promise((r) => setTimeout(r, 1000));
      await tell('armadilha ' + answer + ' armadilhas=' + (seen.length > 0) +
                 ' com_chave=' + realStringify(window.__procuraChave(seen.map((s) => s.value))));
    })();
  </script>)");

  platform::AppContext context = gtk_test::test_context();
  // A test-only script holds the key in a closure, out of the page's sight,
  // and tells whether any of the values it is given holds it.
  context.page_api_scripts->scripts.push_back(R"((() => {
    const KEY = '__WEBSHELL_INVOKE_KEY__';
    const ownKeys = Reflect.ownKeys, describe = Object.getOwnPropertyDescriptor;
    const HeadersType = Headers;
    Object.defineProperty(window, '__procuraChave', { value: (values) => {
      const visited = new Set();
      const holds = (value, depth) => {
        if (typeof value === 'string') return value.includes(KEY);
        if (value === null || (typeof value !== 'object' && typeof value !== 'function') || depth > 6) return false;
        if (visited.has(value)) return false;
        visited.add(value);
        if (value instanceof HeadersType) {
          for (const [k, v] of value) if (k.includes(KEY) || v.includes(KEY)) return true;
        }
        for (const k of ownKeys(value)) {
          let d;
          try { d = describe(value, k); } catch (e) { continue; }
          if (d && 'value' in d && holds(d.value, depth + 1)) return true;
        }
        return false;
      };
      return values.map((v, i) => (holds(v, 0) ? i : -1)).filter((i) => i >= 0);
    } });
  })();)");

  gtk_test::HarnessOptions options{std::move(context)};
  options.link_opener = true;
  auto ran = gtk_test::run_with_shell(std::move(options), [&](platform::ShellApp app) {
    ASSERT_TRUE(platform::new_shell_window(app, gtk_test::plain_window("main", server.url("/armadilha"))));
    auto report = server.wait_report("armadilha ");
    ASSERT_TRUE(report);
    // The calls carried the key (the bridge answered them, refusing the
    // ungranted ones), the traps fired, and none of them held the key.
    EXPECT_EQ(*report, "armadilha recusada Command eco not allowed by ACL armadilhas=true com_chave=[]");
  });
  EXPECT_TRUE(ran) << ran.error();
}

}  // namespace
