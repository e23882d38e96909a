// The shell's own page commands in the real engine, under the application's
// own access list: a sweep of every granted command of the nine areas and a
// table per area from the application's own page; on a service page in both
// windows, what a service page may and may not do; the resource limit and
// the release on reload.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "context/app_context.hpp"
#include "platform/base64.hpp"
#include "platform/shell_areas.hpp"
#include "platform/shell_commands.hpp"
#include "support/brotli_text.hpp"
#include "support/loopback_server.hpp"
#include "support/shell_harness.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using gtk_test::brotli;

// Each search resumes after the inserted text. A replacement that itself contains from is
// therefore not rescanned: replacing "%R%" with "x%R%" in "%R%" gives "x%R%" and stops, instead of
// looping forever.
void replace(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The engine's helper processes can still be writing their caches into the
// run's private folders for a moment after the shell has quit, so the
// folder is removed once they let go of it; a leftover is not a failure.
void remove_when_released(const std::string& folder) {
  // Up to 50 tries 100 ms apart, about five seconds. After the last failure the function returns
  // quietly and leaves the folder behind.
  for (int attempt = 0; attempt < 50; ++attempt) {
    std::error_code failed;
    std::filesystem::remove_all(folder, failed);
    if (!failed) return;
    std::this_thread::sleep_for(100ms);
  }
}

// The page side: calls, settled into {ok, value} or {ok: false, error}, and
// reports to the test's server.
constexpr const char* kPageHelpers = R"(
  const core = window.__WEBSHELL__.core;
  const tell = (t) => fetch('%REPORT%', {method: 'POST', mode: 'no-cors', body: t});
  const inv = (a, c, x) => core.invoke('service:' + a + '|' + c, x === undefined ? {} : x);
  const settle = (p) => p.then((v) => ({ok: true, value: v}), (e) => ({ok: false, error: String(e)}));
  // "$3" in an argument stands for the value of row 3, "$3.rid" for its rid.
  const fill = (x, out) => {
    if (typeof x === 'string') {
      const m = /^\$(\d+)(\.rid)?$/.exec(x);
      if (m) { const v = out[+m[1]].value; return m[2] ? v.rid : v; }
      return x;
    }
    if (Array.isArray(x)) return x.map((y) => fill(y, out));
    if (x && typeof x === 'object') { const o = {}; for (const k in x) o[k] = fill(x[k], out); return o; }
    return x;
  };
  async function table(rows) {
    const out = [];
    for (const [a, c, x] of rows) out.push(await settle(inv(a, c, fill(x, out))));
    return out;
  }
)";

// One row of a table: the command, its arguments, and what it answers: a
// JSON value, or "~kind" for any value of a kind, or "!" + the error text.
struct Row {
  // Area and command are joined by the page helper into "service:area|command".
  std::string area;
  std::string command;
  json args;
  // Compared only on the test side; it never reaches the page.
  json expected;
};

// Sends only [area, command, args] triples, the shape the page's table() destructures. Args may
// still hold "$n" references that the page fills from earlier answers.
json rows_json(const std::vector<Row>& rows) {
  json out = json::array();
  for (const Row& row : rows) {
    out.push_back({row.area, row.command, row.args});
  }
  return out;
}

// Rows and results pair up by index, so a count mismatch stops the check first. A "!" row must
// fail with exactly the rest of the text. A "~kind" row must succeed with a value of that kind.
// Any other expectation must equal the value exactly, so an expected string that literally begins
// with "!" or "~" cannot be written.
void check_rows(const std::vector<Row>& rows, const json& results, const std::string& where) {
  ASSERT_EQ(results.size(), rows.size()) << where;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    const json& got = results[i];
    const std::string name = where + " row " + std::to_string(i) + " " + row.area + "|" + row.command;
    if (row.expected.is_string() && row.expected.get<std::string>().starts_with("!")) {
      ASSERT_FALSE(got["ok"].get<bool>()) << name << " answered " << got.dump();
      EXPECT_EQ(got["error"], row.expected.get<std::string>().substr(1)) << name;
      continue;
    }
    ASSERT_TRUE(got["ok"].get<bool>()) << name << ": " << got.dump();
    const json& value = got["value"];
    if (row.expected.is_string() && row.expected.get<std::string>().starts_with("~")) {
      const std::string kind = row.expected.get<std::string>().substr(1);
      // An unknown kind name matches nothing, so a misspelt "~kind" fails rather than passing.
      const bool fits = (kind == "number" && value.is_number()) || (kind == "object" && value.is_object()) ||
                        (kind == "array" && value.is_array()) || (kind == "string" && value.is_string()) ||
                        (kind == "boolean" && value.is_boolean());
      EXPECT_TRUE(fits) << name << ": " << value.dump() << " is no " << kind;
    } else {
      EXPECT_EQ(value, row.expected) << name;
    }
  }
}

// Waits for a report starting with `prefix` and gives the JSON after it.
json report_json(gtk_test::LoopbackServer& server, const std::string& prefix) {
  // The long wait covers the sweep of every key and the limit loop, which runs ten thousand calls
  // before the report.
  auto text = server.wait_report(prefix + " ", 480s);
  EXPECT_TRUE(text) << "no report " << prefix;
  if (!text) {
    return nullptr;
  }
  // Drops the prefix and its space. With exceptions off, bad JSON becomes a discarded value rather
  // than a throw, and the caller's is_array checks then fail.
  return json::parse(text->substr(prefix.size() + 1), nullptr, false);
}

// rgba must hold width*height*4 bytes, with rows width*4 bytes apart. The two-pixel string used
// here is 8 bytes for 2x1.
std::string png_of(const std::string& rgba, int width, int height) {
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_R8G8B8A8, bytes, width * 4);
  g_bytes_unref(bytes);
  GBytes* png = gdk_texture_save_to_png_bytes(texture);
  g_object_unref(texture);
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(png, &size));
  std::string out(data, size);
  g_bytes_unref(png);
  return out;
}

// A solid-colour pixbuf without alpha encoded as JPEG. The table decodes it and expects its 3x5
// size back.
std::string jpeg_of(int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0x3366ccff);
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, nullptr);
  g_object_unref(pixbuf);
  std::string out(buffer, size);
  g_free(buffer);
  return out;
}

// The granted keys of the nine areas in the application's access list.
std::vector<std::string> area_keys(const platform::AccessList& access) {
  std::vector<std::string> keys;
  for (const auto& [key, grant] : access.allowed) {
    for (const platform::ShellArea& area : platform::SHELL_AREAS) {
      if (key.starts_with(platform::service_command_key(area.service, ""))) {
        keys.push_back(key);
      }
    }
  }
  return keys;
}

// Takes a std::function so callers name T explicitly and pass any lambda.
template <class T>
T main_thread(std::function<T()> work) {
  return gtk_test::on_main<T>(std::move(work));
}

// Harness windows are titled "Quandor teste " plus their label, the same title the table expects
// from window title.
GtkWindow* window_of(const std::string& label) { return gtk_test::toplevel_titled("Quandor teste " + label); }

// Runs on the main thread because it touches widgets. A missing window reads as closed tools; a
// non-null inspector web view means the tools are open.
bool inspector_open(const std::string& label) {
  return main_thread<bool>([label] {
    GtkWindow* window = window_of(label);
    if (window == nullptr) {
      return false;
    }
    auto* view = WEBKIT_WEB_VIEW(gtk_test::web_view_of(window));
    return webkit_web_inspector_get_web_view(webkit_web_view_get_inspector(view)) != nullptr;
  });
}

// Polls every 50 ms and returns false once the deadline passes. A zero timeout never evaluates the
// condition.
template <class F>
bool eventually(F&& condition, std::chrono::milliseconds timeout = 120s) {
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < until) {
    if (condition()) {
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(ShellAreasGui, TheGrantedCommandsFromTheApplicationsPageAndFromServicePagesInBothWindows) {
  gtk_test::LoopbackServer server;
  platform::AppContext harness = gtk_test::test_context();

  // The application's access list, with the service's patterns pointed at
  // the test's server (plain http on loopback, two host names for the two).
  quandor::ContextInputs inputs = quandor::default_context_inputs();
  // The two patterns use different host names, so the two service windows load from distinct
  // origins on the same server.
  inputs.service_url_pattern = server.url("/*");
  inputs.service_www_url_pattern = server.url("/*", "localhost");
  // Built with an empty asset table; the test's own local page is added as "/index.html" further
  // down.
  auto built = quandor::build_app_context_from(platform::AssetTable{}, inputs);
  ASSERT_TRUE(built) << built.error();
  platform::AppContext context = std::move(*built);
  // The identifier and page scripts come from the harness so the shell under test matches its
  // windows. The identifier also decides the application folders below.
  context.settings.identifier = harness.settings.identifier;
  context.page_api_scripts = harness.page_api_scripts;
  const std::vector<std::string> keys = area_keys(context.access);
  ASSERT_EQ(keys.size(), 92u);

  // The application's own folders, private to this run.
  char home_templ[] = "/tmp/quandor-areas-gui-XXXXXX";
  const std::string home = mkdtemp(home_templ);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
  const std::string app_data = home + "/data/" + context.settings.identifier;
  std::filesystem::create_directories(app_data);
  // Two RGBA pixels, 2x1. The same bytes feed image new, the PNG files and the expected rgba
  // answers.
  const std::string pixels("\x10\x20\x30\xff\x40\x50\x60\xff", 8);
  { std::ofstream(app_data + "/logo.png", std::ios::binary) << png_of(pixels, 2, 1); }
  { std::ofstream(home + "/fora.png", std::ios::binary) << png_of(pixels, 2, 1); }

  const std::string id = context.settings.identifier;
  // Rows run in order on one page, and "$n" refers to row n's answer. Inserting or removing a row
  // shifts every later reference, the "// n" markers, and the indices 12, 14 and 25 used further
  // down.
  const std::vector<Row> local_rows = {
      {"app", "version", {}, "0.1.7"},
      {"app", "name", {}, "Vorlix App Quandor"},
      {"app", "shell_version", {}, std::string(platform::SHELL_VERSION)},
      {"app", "identifier", {}, id},
      {"app", "bundle_type", {}, nullptr},
      {"app", "register_listener", {{"event", "voltar"}, {"handler", 1}}, nullptr},
      {"app", "remove_listener", {{"event", "voltar"}, {"handler", 1}}, nullptr},
      {"app", "supports_multiple_windows", {}, true},
      // 8
      {"event", "listen", {{"event", "loja://x"}}, "~number"},
      {"event", "emit", {{"event", "loja://x"}, {"payload", {1, 2}}}, nullptr},
      {"event", "emit_to", {{"target", "vendedor"}, {"event", "loja://x"}}, nullptr},
      {"event", "unlisten", {{"event", "loja://x"}, {"id", "$8"}}, nullptr},
      // 12
      {"image", "new", {{"rgba", platform::base64_encode(pixels)}, {"width", 2}, {"height", 1}}, "~number"},
      {"image", "rgba", {{"rid", "$12"}}, platform::base64_encode(pixels)},
      {"image", "from_bytes", {{"bytes", platform::base64_encode(png_of(pixels, 2, 1))}}, "~number"},
      {"image", "rgba", {{"rid", "$14"}}, platform::base64_encode(pixels)},
      {"image", "from_bytes", {{"bytes", platform::base64_encode(jpeg_of(3, 5))}}, "~number"},
      {"image", "size", {{"rid", "$16"}}, {{"width", 3}, {"height", 5}}},
      {"image", "from_path", {{"path", app_data + "/logo.png"}}, "~number"},
      {"image", "size", {{"rid", "$18"}}, {{"width", 2}, {"height", 1}}},
      {"image",
       "from_bytes",
       {{"bytes", platform::base64_encode("GIF89a")}},
       "!the bytes are no PNG or JPEG image: neither the PNG nor the JPEG signature"},
      // 21
      {"menu", "new", {{"kind", "item"}, {"id", "abrir"}, {"text", "Abrir"}, {"accelerator", "Ctrl+O"}}, "~object"},
      {"menu", "new", {{"kind", "check"}, {"text", "Fixo"}, {"checked", true}}, "~object"},
      {"menu", "new", {{"kind", "icon"}, {"text", "Logo"}, {"icon", "$12"}}, "~object"},
      {"menu", "new", {{"kind", "submenu"}, {"text", "Mais"}, {"items", {"$22.rid"}}}, "~object"},
      {"menu", "new", {{"kind", "menu"}}, "~object"},
      {"menu", "append", {{"rid", "$25.rid"}, {"items", {"$21.rid", "$24.rid"}}}, nullptr},
      {"menu", "prepend", {{"rid", "$25.rid"}, {"items", {"$23.rid"}}}, nullptr},
      {"menu", "insert", {{"rid", "$25.rid"}, {"items", {"$23.rid"}}, {"position", 3}}, nullptr},
      {"menu", "items", {{"rid", "$25.rid"}}, "~array"},
      {"menu", "get", {{"rid", "$25.rid"}, {"id", "abrir"}}, "~object"},
      {"menu", "remove", {{"rid", "$25.rid"}, {"item", "$23.rid"}}, nullptr},
      {"menu", "remove_at", {{"rid", "$25.rid"}, {"position", 2}}, "~object"},
      {"menu", "text", {{"rid", "$21.rid"}}, "Abrir"},
      {"menu", "set_text", {{"rid", "$21.rid"}, {"text", "Abrir_pedido"}}, nullptr},
      {"menu", "is_enabled", {{"rid", "$21.rid"}}, true},
      {"menu", "set_enabled", {{"rid", "$21.rid"}, {"enabled", false}}, nullptr},
      {"menu", "set_accelerator", {{"rid", "$21.rid"}, {"accelerator", "Ctrl+Shift+P"}}, nullptr},
      {"menu", "is_checked", {{"rid", "$22.rid"}}, true},
      {"menu", "set_checked", {{"rid", "$22.rid"}, {"checked", false}}, nullptr},
      {"menu", "set_icon", {{"rid", "$23.rid"}, {"icon", "$14"}}, nullptr},
      {"menu", "set_as_window_menu", {{"rid", "$25.rid"}}, nullptr},
      {"menu", "set_as_app_menu", {{"rid", "$25.rid"}}, nullptr},
      {"menu", "set_as_windows_menu_for_app", {{"rid", "$24.rid"}}, nullptr},
      {"menu", "set_as_help_menu_for_app", {{"rid", "$24.rid"}}, nullptr},
      {"menu", "create_default", {}, "~object"},
      {"menu", "popup", {{"rid", "$25.rid"}, {"at", {{"x", 20}, {"y", 30}}}}, nullptr},
      // 47
      {"path", "resolve_directory", {{"directory", "app_data"}}, app_data},
      {"path", "resolve_directory", {{"directory", "app_config"}, {"path", "a/b"}}, home + "/config/" + id + "/a/b"},
      {"path", "resolve_directory", {{"directory", "temp"}}, std::string(g_get_tmp_dir())},
      {"path", "resolve", {{"paths", {"/etc", "x", "../hosts"}}}, "/etc/hosts"},
      {"path", "normalize", {{"path", "/a//b/./c/.."}}, "/a/b"},
      {"path", "join", {{"paths", {"a", "b/../c"}}}, "a/c"},
      {"path", "dirname", {{"path", "/a/b.txt"}}, "/a"},
      {"path", "extname", {{"path", "/a/b.txt"}}, ".txt"},
      {"path", "basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, "b"},
      {"path", "is_absolute", {{"path", "a"}}, false},
      // 57
      {"resources", "close", {{"rid", "$12"}}, nullptr},
      {"image", "size", {{"rid", "$12"}}, "!resource ? not found"},
      // 59
      {"webview", "get_all_webviews", {}, json::array({{{"label", "main"}, {"window", "main"}}})},
      {"webview", "webview_position", {}, "~object"},
      {"webview", "webview_size", {}, "~object"},
      // 62
      {"window", "get_all_windows", {}, json::array({"main"})},
      {"window", "title", {}, "Quandor teste main"},
      {"window", "scale_factor", {}, 1},
      {"window", "inner_size", {}, "~object"},
      {"window", "outer_size", {}, "~object"},
      {"window", "inner_position", {}, "~object"},
      {"window", "outer_position", {}, "~object"},
      {"window", "is_fullscreen", {}, false},
      {"window", "is_minimized", {}, false},
      {"window", "is_visible", {}, true},
      {"window", "is_decorated", {}, true},
      {"window", "is_resizable", {}, true},
      {"window", "is_closable", {}, true},
      {"window", "is_enabled", {}, true},
      {"window", "is_always_on_top", {}, false},
      {"window", "current_monitor", {}, "~object"},
      {"window", "primary_monitor", {}, "~object"},
      {"window", "available_monitors", {}, "~array"},
      {"window", "monitor_from_point", {{"x", 5}, {"y", 5}}, "~object"},
      {"window", "cursor_position", {}, "~object"},
      {"window", "theme", {}, "light"},
      {"window", "activity_name", {}, nullptr},
      {"window", "scene_identifier", {}, nullptr},
      {"window", "title", {{"label", "nenhuma"}}, "!window `nenhuma` not found"},
  };
  // A working copy, because the expected text of row 58 is filled in once the table's report
  // arrives.
  std::vector<Row> rows = local_rows;  // row 58's error names an id known only at run time

  // The first load runs the key sweep, the table and the limit loop. It then saves a menu and an
  // image id in sessionStorage and reloads. The second load sees the flag and only checks that
  // those ids are gone and that a new resource can still be made.
  std::string local =
      std::string("<!doctype html><meta charset=utf-8><title>abertura</title><script>") + kPageHelpers + R"(
    (async () => {
      if (sessionStorage.getItem('recarregada')) {
        const [menu, image] = JSON.parse(sessionStorage.getItem('ids'));
        const after = await table([['menu', 'items', {rid: menu}], ['image', 'size', {rid: image}],
                                   ['menu', 'new', {kind: 'item'}]]);
        await tell('depois ' + JSON.stringify(after));
        return;
      }
      const notFound = [];
      for (const key of %KEYS%) {
        const r = await settle(core.invoke(key, {}));
        if (!r.ok && /^Command \S+ not found$/.test(r.error)) notFound.push(key);
      }
      await tell('varredura ' + JSON.stringify(notFound));
      const done = await table(%ROWS%);
      sessionStorage.setItem('ids', JSON.stringify([done[25].value.rid, done[14].value]));
      await tell('tabela ' + JSON.stringify(done));
      // The limit: fill the table, one more is refused.
      let made = 0, refused = '';
      for (;;) {
        const r = await settle(inv('menu', 'new', {kind: 'separator'}));
        if (!r.ok) { refused = r.error; break; }
        if (++made > 20000) break;
      }
      await tell('limite ' + JSON.stringify({made: made, refused: refused}));
      sessionStorage.setItem('recarregada', '1');
      location.reload();
    })();
  </script>)";
  // The local page is served from the shell's scheme, so it needs the server's full report URL.
  replace(local, "%REPORT%", server.url("/report"));
  replace(local, "%KEYS%", json(keys).dump());
  replace(local, "%ROWS%", rows_json(rows).dump());
  const std::vector<std::uint8_t> stored = brotli(local);
  context.assets.pages.emplace("/index.html", std::span<const std::uint8_t>(stored));

  // The service page: the same in both windows, its window in the query.
  std::string service = std::string("<!doctype html><meta charset=utf-8><script>") + kPageHelpers + R"(
    const label = location.search.slice(1);
    const tellAs = (t) => tell(label + ' ' + t);
    core.__listen('menu://item-clicked', (p) => tellAs('clique ' + JSON.stringify(p)));
    core.__listen('teste://vai', async () => {
      if (label === 'vendedor') await inv('event', 'emit_to', {target: 'main', event: 'loja://aviso', payload: {de: label}});
    });
    core.__listen('teste://ferramentas', async () => { await inv('webview', 'internal_toggle_devtools'); tellAs('alternou'); });
    (async () => {
      const out = await table([
        ['window', 'title', {}],
        ['event', 'listen', {event: 'loja://aviso'}],
        ['menu', 'new', {kind: 'item', id: 'pedido-' + label, text: 'Pedido'}],
        ['menu', 'new', {kind: 'menu', items: ['$2.rid']}],
        ['menu', 'popup', {rid: '$3.rid'}],
        ['window', 'internal_toggle_maximize', {}],
        ['window', 'internal_toggle_maximize', {label: label === 'main' ? 'vendedor' : 'main'}],
        ['window', 'set_title', {title: 'x'}],
        ['window', 'close', {}],
        ['app', 'exit', {}],
        ['webview', 'create_webview', {}],
        ['image', 'from_path', {path: '%OUTSIDE%'}],
        ['path', 'resolve', {paths: ['/etc', 'hosts']}],
        ['path', 'resolve_directory', {directory: 'app_data', path: 'x'}],
        ['image', 'from_path', {path: '%INSIDE%'}],
      ]);
      // Page emissions reach the callbacks of the listening they name.
      core.__listen('loja://aviso', (p) => tellAs('ouviu ' + JSON.stringify(p)), out[1].value);
      await tellAs('servico ' + JSON.stringify(out));
    })();
  </script>)";
  // The service page is loaded from the test server itself, so a relative report path reaches it.
  replace(service, "%REPORT%", "/report");
  // One image outside the application's folders and one inside, to test the service page's path
  // limits in both directions.
  replace(service, "%OUTSIDE%", home + "/fora.png");
  replace(service, "%INSIDE%", app_data + "/logo.png");
  server.page("/servico", service);

  gtk_test::HarnessOptions options{std::move(context)};
  auto ran = gtk_test::run_with_shell(std::move(options), [&](platform::ShellApp app) {
    // Opening on the scheme root serves the local page stored above.
    ASSERT_TRUE(platform::new_shell_window(app, gtk_test::plain_window("main", "webshell://localhost/")));

    // No granted command of the nine areas is without a handler.
    json not_found = report_json(server, "varredura");
    // Only "Command … not found" errors are collected by the sweep. Errors from the empty
    // arguments are expected and ignored.
    EXPECT_EQ(not_found, json::array()) << not_found.dump();

    json table = report_json(server, "tabela");
    ASSERT_TRUE(table.is_array());
    // Row 58 asks for row 12's image after it was closed, so its error carries that run-time id.
    rows[58].expected = "!resource " + table[12]["value"].dump() + " not found";
    check_rows(rows, table, "local");

    json limit = report_json(server, "limite");
    // The loop stops at the first refusal, which comes when the window holds its maximum number of
    // resources.
    EXPECT_EQ(limit["refused"], "too many resources in window `main`: at most 10000");
    // After the reload the table is empty; ids go on counting.
    json after = report_json(server, "depois");
    ASSERT_TRUE(after.is_array());
    EXPECT_EQ(after[0]["error"], "resource " + table[25]["value"]["rid"].dump() + " not found");
    EXPECT_EQ(after[1]["error"], "resource " + table[14]["value"].dump() + " not found");
    // The limit loop alone made about ten thousand resources, so the id counter has passed 10000
    // by the time the reloaded page makes a new one.
    EXPECT_GT(after[2]["value"]["rid"].get<int>(), 10000);

    // A service page in each window.
    ASSERT_TRUE(platform::navigate_window(*platform::find_window(app, "main"),
                                          *platform::url_from_text(server.url("/servico?main"))));
    // The seller window loads from the "localhost" host name, the second service pattern.
    ASSERT_TRUE(platform::new_shell_window(
        app, gtk_test::plain_window("vendedor", server.url("/servico?vendedor", "localhost"))));
    for (const std::string label : {"main", "vendedor"}) {
      json got = report_json(server, label + " servico");
      ASSERT_TRUE(got.is_array()) << label;
      const std::string other = label == "main" ? "vendedor" : "main";
      // Args are left empty because only the expected answers matter here; the page's own call
      // list fixes the arguments.
      check_rows(
          {
              {"window", "title", {}, "Quandor teste " + label},
              {"event", "listen", {}, "~number"},
              {"menu", "new", {}, "~object"},
              {"menu", "new", {}, "~object"},
              {"menu", "popup", {}, nullptr},
              {"window", "internal_toggle_maximize", {}, nullptr},
              {"window", "internal_toggle_maximize", {}, "!a page may change only its own window, not `" + other + "`"},
              {"window", "set_title", {}, "!Command service:window|set_title not allowed by ACL"},
              {"window", "close", {}, "!Command service:window|close not allowed by ACL"},
              {"app", "exit", {}, "!Command service:app|exit not allowed by ACL"},
              {"webview", "create_webview", {}, "!Command service:webview|create_webview not allowed by ACL"},
              {"image", "from_path", {}, "!the path `" + home + "/fora.png` is outside the application's folders"},
              {"path", "resolve", {}, "!the path `/etc/hosts` is outside the application's folders"},
              {"path", "resolve_directory", {}, app_data + "/x"},
              {"image", "from_path", {}, "~number"},
          },
          got, label);

      // The menu is up in the calling window; the user picks its item.
      const std::string action = "page.i" + got[2]["value"]["rid"].dump();
      // Searches the web view's children for a visible popover menu and activates the item's
      // action there, which stands in for the user's click. The popover may not be up yet, so the
      // search is retried.
      ASSERT_TRUE(eventually([&] {
        return main_thread<bool>([&] {
          GtkWindow* window = window_of(label);
          if (window == nullptr) {
            return false;
          }
          for (GtkWidget* child = gtk_widget_get_first_child(gtk_test::web_view_of(window)); child != nullptr;
               child = gtk_widget_get_next_sibling(child)) {
            if (GTK_IS_POPOVER_MENU(child) && gtk_widget_get_visible(child)) {
              return gtk_widget_activate_action(child, action.c_str(), nullptr) == TRUE;
            }
          }
          return false;
        });
      })) << label
          << ": no pop-up menu";
      auto click = server.wait_report(label + " clique");
      ASSERT_TRUE(click) << label;
      EXPECT_EQ(*click,
                label + R"( clique {"id":"pedido-)" + label + R"(","rid":)" + got[2]["value"]["rid"].dump() + "}");
    }

    // An event emitted in the seller window reaches the main window's page.
    platform::emit_app_event(app, "teste://vai", "{}");
    auto heard = server.wait_report("main ouviu");
    ASSERT_TRUE(heard);
    EXPECT_EQ(*heard, R"(main ouviu {"de":"vendedor"})");

    // The developer tools of each calling window, open and closed again.
    // Every emission reaches both windows and each toggles its own; a toggle
    // is done when its page reports it, and a window's tools may still be
    // on their way when the other window's turn comes, so each turn starts
    // from the state the window had before any toggle.
    const std::map<std::string, bool> initially = {{"main", inspector_open("main")},
                                                   {"vendedor", inspector_open("vendedor")}};
    // The counter is cumulative because wait_reports counts every matching report received so far.
    std::size_t toggles = 0;
    auto toggle_both = [&] {
      platform::emit_app_event(app, "teste://ferramentas", "{}");
      ++toggles;
      return server.wait_reports("main alternou", toggles) && server.wait_reports("vendedor alternou", toggles);
    };
    for (const std::string label : {"main", "vendedor"}) {
      const bool before = initially.at(label);
      ASSERT_TRUE(eventually([&] { return inspector_open(label) == before; })) << label;
      ASSERT_TRUE(toggle_both()) << label;
      // Each turn waits for the window to return to its baseline, then toggles twice. The first
      // toggle must flip that window's tools and the second must restore them.
      ASSERT_TRUE(eventually([&] { return inspector_open(label) != before; })) << label;
      ASSERT_TRUE(toggle_both()) << label;
      ASSERT_TRUE(eventually([&] { return inspector_open(label) == before; })) << label;
    }
  });
  EXPECT_TRUE(ran) << ran.error();
  // Runs after the shell has quit, so the engine's helpers can release the folders.
  remove_when_released(home);
}

}  // namespace
