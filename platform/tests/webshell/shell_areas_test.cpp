// The shell's command areas on the fake backend: which names each area
// answers, argument errors, path confinement, the resource table's limits and
// release, menus and their clicks, events between windows.
#include "platform/shell_areas.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/base64.hpp"
#include "platform/fake/fake_areas.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/page_paths.hpp"
#include "platform/shell_commands.hpp"

namespace {

using nlohmann::json;
using platform::CommandReply;

// The granted commands of the eight areas answered here (the status-bar icon
// area is a service of its own).
const std::map<std::string, std::vector<std::string>>& granted() {
  // Function-local static, built once and shared by every test. The count test looks each area up
  // with `at`, which throws if an area in SHELL_AREAS has no entry here.
  static const std::map<std::string, std::vector<std::string>> table = {
      {"app",
       {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
        "supports_multiple_windows"}},
      {"event", {"listen", "unlisten", "emit", "emit_to"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "get",
        "popup",
        "create_default",
        "set_as_app_menu",
        "set_as_window_menu",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "set_accelerator",
        "set_as_windows_menu_for_app",
        "set_as_help_menu_for_app",
        "is_checked",
        "set_checked",
        "set_icon"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"resources", {"close"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
        "set_temp_dir_path", "set_icon_as_template", "set_icon_with_template", "set_show_menu_on_left_click"}},
      {"window", {"get_all_windows",    "scale_factor",
                  "inner_position",     "outer_position",
                  "inner_size",         "outer_size",
                  "is_fullscreen",      "is_minimized",
                  "is_maximized",       "is_focused",
                  "is_decorated",       "is_resizable",
                  "is_maximizable",     "is_minimizable",
                  "is_closable",        "is_visible",
                  "is_enabled",         "title",
                  "current_monitor",    "primary_monitor",
                  "monitor_from_point", "available_monitors",
                  "cursor_position",    "theme",
                  "is_always_on_top",   "activity_name",
                  "scene_identifier",   "internal_toggle_maximize"}},
  };
  return table;
}

class AreasTest : public ::testing::Test {
 protected:
  // Members are initialized in declaration order, and services_ is built last in the body, after
  // backend, states and identity are set. The identity triple is name, version and identifier, as
  // IdentityAndQueries checks.
  AreasTest() : shell_(platform::fake::FakeShell::create()) {
    context_.backend = &backend_;
    context_.states = states_;
    context_.identity = {"Vorlix App Quandor", "0.1.7", "com.vorlix.quandor"};
    services_ = platform::shell_area_services(context_);
  }

  // Runs the command; none when the area has no such command.
  std::optional<CommandReply> call(std::string_view area, std::string_view command, json args,
                                   std::string window = "main", bool local = false) {
    std::optional<CommandReply> got;
    // The reply channel stores the answer in `got`; the checks below expect it to be set by the
    // time the handler returns.
    platform::ReplyChannel reply([&got](CommandReply r) { got = std::move(r); });
    // The window name fills both label fields, so the calling page's window and webview share one
    // label, as in the fake's webview list.
    platform::ServiceRequest request{
        command, platform::CommandArgs(std::move(args)), shell_->app(), window, window, reply, local};
    auto found = services_.find(area);
    // A handler returning false does not know the command and must not have replied, which is why
    // an unhandled command gives nullopt rather than an error reply.
    if (found == services_.end() || !found->second(request)) {
      EXPECT_FALSE(got.has_value());
      return std::nullopt;
    }
    EXPECT_TRUE(got.has_value()) << area << "|" << command << " gave no answer";
    return got;
  }

  // Returns the answer's JSON, or null after a non-fatal failure, so the test goes on and later
  // comparisons fail against null.
  json ok(std::string_view area, std::string_view command, json args = json::object(), std::string window = "main",
          bool local = false) {
    auto reply = call(area, command, std::move(args), std::move(window), local);
    if (!reply) {
      ADD_FAILURE() << area << "|" << command << " not handled";
      return nullptr;
    }
    if (!reply->has_value()) {
      ADD_FAILURE() << area << "|" << command << ": " << reply->error();
      return nullptr;
    }
    return **reply;
  }

  // Returns the error text, or a bracketed marker when the command is unhandled or answered, so a
  // failed EXPECT_EQ shows what happened instead of the expected message.
  std::string error(std::string_view area, std::string_view command, json args, std::string window = "main",
                    bool local = false) {
    auto reply = call(area, command, std::move(args), std::move(window), local);
    if (!reply) {
      return "<not handled>";
    }
    if (reply->has_value()) {
      return "<answered " + (*reply)->dump() + ">";
    }
    return reply->error();
  }

  // Counts the resources in one window's table, read through the shared states under `with`.
  std::size_t held(std::string_view window) {
    return states_->with(window, [](platform::PageState& s) { return s.resources.size(); });
  }

  std::shared_ptr<platform::fake::FakeShell> shell_;
  platform::fake::FakeAreas backend_;
  // Shared with the context, so tests can release a window's state directly and the handlers see
  // it.
  std::shared_ptr<platform::PageStates> states_ = std::make_shared<platform::PageStates>();
  platform::AreaContext context_;
  // std::less<> lets find take the string_view area name without building a std::string.
  std::map<std::string, platform::ServiceHandler, std::less<>> services_;
};

// Calls every command each area lists with empty arguments. Granted commands must be handled, even
// when they answer with an argument error, and all others must be declined.
TEST_F(AreasTest, EachAreaAnswersExactlyItsGrantedCommands) {
  std::size_t handled = 0;
  for (const platform::ShellArea& area : platform::SHELL_AREAS) {
    const auto& names = granted().at(std::string(area.service));
    for (std::string_view command : area.commands) {
      const bool granted_here = std::find(names.begin(), names.end(), command) != names.end();
      auto reply = call(area.service, command, json::object());
      EXPECT_EQ(reply.has_value(), granted_here) << area.service << "|" << command;
      handled += reply.has_value() ? 1 : 0;
    }
  }
  // 92 is the sum of the lists in granted() (8+4+5+22+8+1+4+12+28). A granted name missing from an
  // area's command list therefore also changes the count.
  EXPECT_EQ(handled, 92u);
}

struct ArgRow {
  const char* name;
  const char* area;
  const char* command;
  json args;
  std::string expected;
};

// Inherits the fixture, so each row runs against the fake backend with fresh tables.
class ArgumentErrors : public AreasTest, public ::testing::WithParamInterface<ArgRow> {};

// Argument problems read "invalid args `key` for command `name`: detail"; the later rows show
// messages from the commands' own checks instead.
TEST_P(ArgumentErrors, NameTheKeyAndTheCommand) {
  const ArgRow& row = GetParam();
  EXPECT_EQ(error(row.area, row.command, row.args), row.expected);
}

// A few rows need explaining. TooWide fails on width before the empty RGBA text matters, since
// 16385 is one past 16384. Point names `y` because `x` is present. UserFolderNotSetUp is a known
// folder name the fake backend has no path for, unlike UnknownFolder. ClimbsOut normalizes
// "a/../../x" to "../x", one level above the folder.
INSTANTIATE_TEST_SUITE_P(
    Rows, ArgumentErrors,
    ::testing::Values(
        ArgRow{"Missing", "menu", "text", json::object(),
               "invalid args `rid` for command `text`: command text missing required key rid"},
        ArgRow{"WrongType",
               "menu",
               "text",
               {{"rid", "7"}},
               "invalid args `rid` for command `text`: invalid type: string, expected an integer"},
        ArgRow{"NotPositive",
               "resources",
               "close",
               {{"rid", 0}},
               "invalid args `rid` for command `close`: invalid value: integer `0`, expected an integer of at least 1"},
        ArgRow{"Fraction",
               "image",
               "size",
               {{"rid", 1.5}},
               "invalid args `rid` for command `size`: invalid type: floating point `1.5`, expected an integer"},
        ArgRow{"ListOfText",
               "path",
               "join",
               {{"paths", {"a", 1}}},
               "invalid args `paths` for command `join`: invalid type: integer `1`, expected a string"},
        ArgRow{"NotAList",
               "path",
               "join",
               {{"paths", "a"}},
               "invalid args `paths` for command `join`: invalid type: string, expected a sequence"},
        ArgRow{"Flag",
               "menu",
               "set_enabled",
               {{"rid", 1}, {"enabled", 1}},
               "invalid args `enabled` for command `set_enabled`: invalid type: integer `1`, expected a boolean"},
        ArgRow{"TooWide",
               "image",
               "new",
               {{"rgba", ""}, {"width", 16385}, {"height", 1}},
               "invalid args `width` for command `new`: invalid value: integer `16385`, expected an integer from 1 "
               "to 16384"},
        ArgRow{"NotBase64",
               "image",
               "from_bytes",
               {{"bytes", "*A=="}},
               "invalid args `bytes` for command `from_bytes`: invalid value: no Base64 text: "
               "invalid Base64: '*' at position 0 is not in the alphabet"},
        ArgRow{"EventName",
               "event",
               "emit",
               {{"event", "a b"}},
               "invalid args `event` for command `emit`: invalid value: string \"a b\", expected an event name of "
               "letters, digits and -/:_."},
        ArgRow{"MenuKind",
               "menu",
               "new",
               {{"kind", "predefined"}},
               "invalid args `kind` for command `new`: invalid value: string \"predefined\", expected one of menu, "
               "submenu, item, check, icon, separator"},
        ArgRow{"Point",
               "window",
               "monitor_from_point",
               {{"x", 1}},
               "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y"},
        ArgRow{"UnknownWindow", "window", "title", {{"label", "outra"}}, "window `outra` not found"},
        ArgRow{"OtherWindowToggle",
               "window",
               "internal_toggle_maximize",
               {{"label", "vendedor"}},
               "a page may change only its own window, not `vendedor`"},
        ArgRow{"OtherWebViewTools",
               "webview",
               "internal_toggle_devtools",
               {{"label", "vendedor"}},
               "a page may change only its own window, not `vendedor`"},
        ArgRow{"UnknownResource", "menu", "items", {{"rid", 99}}, "resource 99 not found"},
        ArgRow{
            "Accelerator", "menu", "new", {{"kind", "item"}, {"accelerator", "Ctrl+"}}, "invalid accelerator `Ctrl+`"},
        ArgRow{"UnknownFolder", "path", "resolve_directory", {{"directory", "musica"}}, "unknown folder `musica`"},
        ArgRow{"UserFolderNotSetUp",
               "path",
               "resolve_directory",
               {{"directory", "downloads"}},
               "the folder `downloads` is not known on this system"},
        ArgRow{"ClimbsOut",
               "path",
               "resolve_directory",
               {{"directory", "app_data"}, {"path", "a/../../x"}},
               "the path `a/../../x` leaves the folder"}),
    [](const auto& info) { return std::string(info.param.name); });

// Built by hand because call() only passes JSON. A bytes payload where keyed arguments are read is
// an argument error for the first key the command reads, rid, and the handler still reports the
// command as handled.
TEST_F(AreasTest, BytesPayloadIsAnArgumentError) {
  std::optional<CommandReply> got;
  platform::ReplyChannel reply([&got](CommandReply r) { got = std::move(r); });
  platform::ServiceRequest request{
      "text", platform::CommandArgs(std::vector<std::uint8_t>{1, 2}), shell_->app(), "main", "main", reply, false};
  ASSERT_TRUE(services_.at("menu")(request));
  ASSERT_TRUE(got && !got->has_value());
  EXPECT_EQ(got->error(),
            "invalid args `rid` for command `text`: command text expected a value for key rid but the IPC call used "
            "a bytes payload");
}

// Values come from the fixture's identity and the fake's two windows, main and vendedor. Without a
// label, title uses the calling window. For monitor_from_point, x = 1920 falls on the monitor
// named HDMI-1, while x = -1 lies outside every monitor and gives null.
TEST_F(AreasTest, IdentityAndQueries) {
  EXPECT_EQ(ok("app", "version"), "0.1.7");
  EXPECT_EQ(ok("app", "name"), "Vorlix App Quandor");
  EXPECT_EQ(ok("app", "identifier"), "com.vorlix.quandor");
  EXPECT_EQ(ok("app", "shell_version"), std::string(platform::SHELL_VERSION));
  EXPECT_EQ(ok("app", "bundle_type"), nullptr);
  EXPECT_EQ(ok("window", "get_all_windows"), json({"main", "vendedor"}));
  EXPECT_EQ(ok("window", "title", {{"label", "vendedor"}}), "Janela vendedor");
  EXPECT_EQ(ok("window", "title", json::object(), "vendedor"), "Janela vendedor");
  EXPECT_EQ(ok("window", "inner_size"), json({{"width", 800}, {"height", 600}}));
  EXPECT_EQ(ok("window", "is_minimizable"), true);
  EXPECT_EQ(ok("window", "activity_name"), nullptr);
  EXPECT_EQ(ok("window", "cursor_position"), nullptr);
  EXPECT_EQ(ok("window", "monitor_from_point", {{"x", 1920}, {"y", 5}})["name"], "HDMI-1");
  EXPECT_EQ(ok("window", "monitor_from_point", {{"x", -1}, {"y", 5}}), nullptr);
  EXPECT_EQ(ok("window", "available_monitors").size(), 2u);
  EXPECT_EQ(ok("window", "theme"), "light");
  EXPECT_EQ(ok("webview", "get_all_webviews"),
            json({{{"label", "main"}, {"window", "main"}}, {{"label", "vendedor"}, {"window", "vendedor"}}}));
  EXPECT_EQ(ok("webview", "webview_size", {{"label", "vendedor"}}), json({{"width", 800}, {"height", 600}}));
}

// Queries leave the backend's call log alone. Only the two toggles are logged, each applied to the
// calling window: vendedor for the maximize, and main, named by its own label, for the devtools.
TEST_F(AreasTest, OnlyTheTogglesChangeAndOnlyTheCallersWindow) {
  EXPECT_EQ(ok("window", "is_maximized", json::object(), "vendedor"), false);
  ok("window", "internal_toggle_maximize", json::object(), "vendedor");
  EXPECT_EQ(ok("window", "is_maximized", json::object(), "vendedor"), true);
  EXPECT_EQ(ok("window", "is_maximized", json::object(), "main"), false);
  ok("webview", "internal_toggle_devtools", {{"label", "main"}});
  EXPECT_EQ(backend_.calls(), (std::vector<std::string>{"toggle_maximize vendedor", "toggle_devtools main"}));
}

// Columns are input, normalized, dirname, basename and extension. "/.." normalizes to "/" because
// nothing climbs above the root, while the relative "../../x" keeps its "..". dirname is textual
// and keeps "/a/b/../c". A leading dot belongs to the name, and "a.tar.gz" has only ".gz".
TEST(PagePaths, Texts) {
  struct Row {
    std::string path, normal, dir, base, ext;
  };
  for (const Row& r :
       {Row{"/a/b/../c//d.png", "/a/c/d.png", "/a/b/../c", "d.png", ".png"}, Row{"a/./b/", "a/b", "a/.", "b", ""},
        Row{"../../x", "../../x", "../..", "x", ""}, Row{"/..", "/", "/", "..", ""}, Row{"", ".", ".", "", ""},
        Row{".bashrc", ".bashrc", ".", ".bashrc", ""}, Row{"/", "/", "/", "", ""},
        Row{"a.tar.gz", "a.tar.gz", ".", "a.tar.gz", ".gz"}}) {
    EXPECT_EQ(platform::normalize_path(r.path), r.normal) << r.path;
    EXPECT_EQ(platform::path_dirname(r.path), r.dir) << r.path;
    EXPECT_EQ(platform::path_basename(r.path, ""), r.base) << r.path;
    EXPECT_EQ(platform::path_extname(r.path), r.ext) << r.path;
  }
  // The suffix is removed only when something remains, so "/x/.png" keeps ".png".
  EXPECT_EQ(platform::path_basename("/x/foto.png", ".png"), "foto");
  EXPECT_EQ(platform::path_basename("/x/.png", ".png"), ".png");
  std::vector<std::string> paths = {"a", "/b", "c/../d"};
  // resolve restarts at each absolute part: "/b" discards "/base/a", then "c/../d" gives "/b/d".
  // join only concatenates and normalizes, giving "a/b/d".
  EXPECT_EQ(platform::resolve_paths("/base", paths), "/b/d");
  std::vector<std::string> relative = {"a", "b"};
  EXPECT_EQ(platform::resolve_paths("/base", relative), "/base/a/b");
  EXPECT_EQ(platform::join_paths(paths), "a/b/d");
  // Containment compares whole components: a trailing slash on the folder is ignored, and
  // "/data/application" is not inside "/data/app".
  EXPECT_TRUE(platform::path_within("/data/app/x", "/data/app"));
  EXPECT_TRUE(platform::path_within("/data/app", "/data/app/"));
  EXPECT_FALSE(platform::path_within("/data/application", "/data/app"));
}

// The leading "!" in expected separates the error rows from the rows that expect a path.
struct ConfineRow {
  const char* name;
  std::vector<std::string> paths;
  bool local;
  std::string expected;  // the path, or "!" + the error
};

class ResolveConfinement : public AreasTest, public ::testing::WithParamInterface<ConfineRow> {};

TEST_P(ResolveConfinement, RemotePagesStayInTheApplicationsFolders) {
  const ConfineRow& row = GetParam();
  // The last argument marks the application's own page; only the final row sets it, and that row
  // is not confined.
  auto reply = call("path", "resolve", {{"paths", row.paths}}, "main", row.local);
  ASSERT_TRUE(reply);
  if (row.expected.starts_with("!")) {
    ASSERT_FALSE(reply->has_value()) << (*reply)->dump();
    EXPECT_EQ(reply->error(), row.expected.substr(1));
  } else {
    ASSERT_TRUE(reply->has_value()) << reply->error();
    EXPECT_EQ(**reply, row.expected);
  }
}

// Relative parts resolve under the fake's resource folder. "../../../etc/passwd" becomes
// /etc/passwd and is refused, with the resolved path in the message. The data folder's dotted
// sibling shares its text prefix but not its components, so it is refused.
INSTANTIATE_TEST_SUITE_P(
    Rows, ResolveConfinement,
    ::testing::Values(
        ConfineRow{"RelativeIsUnderResources", {"icons", "a.png"}, false, "/usr/lib/quandor/icons/a.png"},
        ConfineRow{"DataFolder",
                   {"/home/u/.local/share/com.vorlix.quandor", "x"},
                   false,
                   "/home/u/.local/share/com.vorlix.quandor/x"},
        ConfineRow{
            "ConfigFolder", {"/home/u/.config/com.vorlix.quandor/a"}, false, "/home/u/.config/com.vorlix.quandor/a"},
        ConfineRow{"ClimbingOutIsRefused",
                   {"../../../etc/passwd"},
                   false,
                   "!the path `/etc/passwd` is outside the application's folders"},
        ConfineRow{"SiblingIsRefused",
                   {"/home/u/.local/share/com.vorlix.quandor.evil/x"},
                   false,
                   "!the path `/home/u/.local/share/com.vorlix.quandor.evil/x` is outside the application's folders"},
        ConfineRow{"HomeIsRefused", {"/home/u"}, false, "!the path `/home/u` is outside the application's folders"},
        ConfineRow{"OwnPageMayResolveAnything", {"/etc", "passwd"}, true, "/etc/passwd"}),
    [](const auto& info) { return std::string(info.param.name); });

// A remote page reads images only inside the application's folders; a link
// inside them that points out is refused too.
TEST_F(AreasTest, ImageFromPathIsConfined) {
  namespace fs = std::filesystem;
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array.
  char templ[] = "/tmp/quandor-areas-XXXXXX";
  const fs::path root = mkdtemp(templ);
  const fs::path data = root / "share";
  fs::create_directories(data / "com.vorlix.quandor");
  fs::create_directories(root / "outside");
  // Points the fake's data_home at the temporary tree, so the application's data folder becomes
  // root/share/identifier.
  backend_.folders[platform::detail::KnownFolder::data_home] = data.string();
  std::ofstream(data / "com.vorlix.quandor" / "ok.img") << "IMG\x02\x03";
  std::ofstream(root / "outside" / "secret.img") << "IMG\x01\x01";
  // The link lies inside the data folder but leads outside it, and it is refused below, so
  // confinement follows where a link points, not only the path's text.
  fs::create_symlink(root / "outside" / "secret.img", data / "com.vorlix.quandor" / "link.img");

  const json rid = ok("image", "from_path", {{"path", (data / "com.vorlix.quandor" / "ok.img").string()}});
  EXPECT_EQ(ok("image", "size", {{"rid", rid}}), json({{"width", 2}, {"height", 3}}));
  const std::string outside = (root / "outside" / "secret.img").string();
  EXPECT_EQ(error("image", "from_path", {{"path", outside}}),
            "the path `" + outside + "` is outside the application's folders");
  const std::string link = (data / "com.vorlix.quandor" / "link.img").string();
  EXPECT_EQ(error("image", "from_path", {{"path", link}}),
            "the path `" + link + "` is outside the application's folders");
  // The application's own page may.
  EXPECT_TRUE(ok("image", "from_path", {{"path", outside}}, "main", true).is_number());
  // Two are held: ok.img and the local page's read of the outside file. The refused reads added
  // nothing.
  EXPECT_EQ(held("main"), 2u);
  fs::remove_all(root);
}

TEST_F(AreasTest, ImagesRoundTripAndBadPixelsHoldNothing) {
  // Two pixels of four bytes each: 8 bytes fit 2 x 1, while 2 x 2 would need 16 and is refused.
  const std::string pixels("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  const json rid = ok("image", "new", {{"rgba", platform::base64_encode(pixels)}, {"width", 2}, {"height", 1}});
  EXPECT_EQ(ok("image", "rgba", {{"rid", rid}}), platform::base64_encode(pixels));
  EXPECT_EQ(error("image", "new", {{"rgba", platform::base64_encode(pixels)}, {"width", 2}, {"height", 2}}),
            "the RGBA bytes are 8 long, a 2 x 2 image needs 16");
  EXPECT_EQ(error("image", "from_bytes", {{"bytes", platform::base64_encode("GIF89a")}}),
            "the bytes are no PNG or JPEG image: unknown image format");
  // Only the first image is held, because failed creations leave the table untouched.
  EXPECT_EQ(held("main"), 1u);
  // Another window's table does not know it.
  EXPECT_EQ(error("image", "size", {{"rid", rid}}, "vendedor"), "resource " + rid.dump() + " not found");
  // A known id of the wrong kind gets a different error from an unknown id.
  EXPECT_EQ(error("menu", "text", {{"rid", rid}}), "resource " + rid.dump() + " is not a menu item");
}

TEST_F(AreasTest, ResourceLimitRefusesAndHoldsNothing) {
  // Fills main's table up to MAX_PAGE_RESOURCES, which the message gives as 10000.
  for (std::size_t i = 0; i < platform::MAX_PAGE_RESOURCES; ++i) {
    auto reply = call("menu", "new", {{"kind", "item"}});
    ASSERT_TRUE(reply && reply->has_value()) << i;
  }
  EXPECT_EQ(error("menu", "new", {{"kind", "item"}}), "too many resources in window `main`: at most 10000");
  // create_default is refused at the same limit, and neither refusal adds to the table.
  EXPECT_EQ(error("menu", "create_default", json::object()), "too many resources in window `main`: at most 10000");
  EXPECT_EQ(held("main"), platform::MAX_PAGE_RESOURCES);
  // The other window has its own table.
  EXPECT_TRUE(ok("menu", "new", {{"kind", "item"}}, "vendedor").is_object());
  // A document that unloads releases it all; ids keep counting.
  states_->release("main");
  EXPECT_EQ(held("main"), 0u);
  // Ids 1 to 10000 were used in main, so the next id is 10001 even though the table is now empty.
  EXPECT_EQ(ok("menu", "new", {{"kind", "item"}})["rid"], platform::MAX_PAGE_RESOURCES + 1);
}

TEST_F(AreasTest, ImageMemoryLimit) {
  // Three quarters of the window's image memory in one image, put straight
  // into the table (the same through the command would need a 256 MiB call).
  auto big = std::make_shared<platform::ImageData>();
  // 16384 x 3072 pixels x 4 bytes = 201326592, exactly three quarters of 268435456. rgba is sized
  // to that directly.
  big->width = 16384;
  big->height = 3072;
  big->rgba.resize(platform::MAX_PAGE_IMAGE_BYTES / 4 * 3);
  ASSERT_TRUE(states_->with("main", [&](platform::PageState& s) { return s.resources.add(big); }));
  // A quarter more fits exactly; one pixel more does not, and is not held.
  auto quarter = std::make_shared<platform::ImageData>(*big);
  // Keeps big's dimensions but a quarter of the bytes, 67108864. The final image_bytes check shows
  // the budget counts RGBA buffer lengths.
  quarter->rgba.resize(platform::MAX_PAGE_IMAGE_BYTES / 4);
  ASSERT_TRUE(states_->with("main", [&](platform::PageState& s) { return s.resources.add(quarter); }));
  // The table keeps its own reference, so the quarter, rid 2, still counts until it is closed.
  quarter.reset();
  const json pixel = {{"rgba", platform::base64_encode(std::string(4, '\0'))}, {"width", 1}, {"height", 1}};
  // The budget is exactly used up, so even a 4-byte pixel is refused and not held.
  EXPECT_EQ(error("image", "new", pixel), "too much image memory in window `main`: at most 268435456 bytes");
  EXPECT_EQ(held("main"), 2u);
  ok("resources", "close", {{"rid", 2}});
  // With rid 2 closed, the total is 201326592 + 4 and the pixel fits.
  EXPECT_TRUE(ok("image", "new", pixel).is_number());
  EXPECT_EQ(states_->with("main", [](platform::PageState& s) { return s.resources.image_bytes(); }),
            platform::MAX_PAGE_IMAGE_BYTES / 4 * 3 + 4);
}

TEST_F(AreasTest, MenusBuildPopUpAndReportClicks) {
  // Builds menu [save, sep, sub [check]], where inserting at position 1 puts the separator between
  // save and the submenu.
  const json save =
      ok("menu", "new", {{"kind", "item"}, {"id", "salvar"}, {"text", "Salvar"}, {"accelerator", "Ctrl+S"}});
  const json check = ok("menu", "new", {{"kind", "check"}, {"text", "Fixar"}});
  const json sub = ok("menu", "new", {{"kind", "submenu"}, {"text", "Mais"}, {"items", {check["rid"]}}});
  const json menu = ok("menu", "new", {{"kind", "menu"}, {"items", {save["rid"]}}});
  ok("menu", "append", {{"rid", menu["rid"]}, {"items", {sub["rid"]}}});
  const json sep = ok("menu", "new", {{"kind", "separator"}});
  ok("menu", "insert", {{"rid", menu["rid"]}, {"items", {sep["rid"]}}, {"position", 1}});
  EXPECT_EQ(ok("menu", "items", {{"rid", menu["rid"]}}), json({save, sep, sub}));
  EXPECT_EQ(ok("menu", "get", {{"rid", menu["rid"]}, {"id", check["id"]}}), check);
  // An item created without an id takes its rid's text as its id.
  EXPECT_EQ(check["id"], check["rid"].dump());
  EXPECT_EQ(error("menu", "append", {{"rid", sub["rid"]}, {"items", {sub["rid"]}}}),
            "submenu " + sub["rid"].dump() + " cannot hold itself");
  // The menu holds three items, so positions run from 0 to 3, with 3 meaning the end; 9 is outside
  // that range.
  EXPECT_EQ(
      error("menu", "insert", {{"rid", menu["rid"]}, {"items", {save["rid"]}}, {"position", 9}}),
      "invalid args `position` for command `insert`: invalid value: integer `9`, expected a position from 0 to 3");
  EXPECT_EQ(error("menu", "is_checked", {{"rid", save["rid"]}}),
            "resource " + save["rid"].dump() + " is not a check item");

  // The menu's rid is in main's table, so vendedor cannot pop it up.
  EXPECT_EQ(error("menu", "popup", {{"rid", menu["rid"]}}, "vendedor"),
            "resource " + menu["rid"].dump() + " not found");
  ok("menu", "popup", {{"rid", menu["rid"]}, {"at", {{"x", 5}, {"y", 6}}}});
  EXPECT_EQ(backend_.calls().back(), "popup main " + menu["rid"].dump() + " at 5,6");

  // The user picks the check item, then the plain one.
  auto item = backend_.last_menu->items[2]->items[0];
  backend_.last_click(item);
  backend_.last_click(backend_.last_menu->items[0]);
  EXPECT_EQ(ok("menu", "is_checked", {{"rid", check["rid"]}}), true);
  auto scripts = backend_.delivered("main");
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_NE(scripts[0].find(R"("menu://item-clicked",{"id":")" + check["id"].get<std::string>() + R"(","rid":)" +
                            check["rid"].dump() + "}"),
            std::string::npos)
      << scripts[0];
  EXPECT_NE(scripts[1].find(R"({"id":"salvar","rid":)"), std::string::npos) << scripts[1];
  EXPECT_TRUE(backend_.delivered("vendedor").empty());

  // Releasing the item's id leaves it in the menu.
  ok("resources", "close", {{"rid", check["rid"]}});
  EXPECT_EQ(ok("menu", "items", {{"rid", sub["rid"]}}).size(), 1u);
  EXPECT_EQ(ok("menu", "remove_at", {{"rid", sub["rid"]}, {"position", 0}}), check);
  EXPECT_EQ(ok("menu", "remove_at", {{"rid", sub["rid"]}, {"position", 0}}), nullptr);
}

TEST_F(AreasTest, WindowMenuFollowsChangesAndTheMacOnlyOnesChangeNothing) {
  const json item = ok("menu", "new", {{"kind", "item"}, {"text", "A"}});
  const json menu = ok("menu", "new", {{"kind", "menu"}, {"items", {item["rid"]}}});
  ok("menu", "set_as_window_menu", {{"rid", menu["rid"]}});
  EXPECT_EQ(error("menu", "set_as_window_menu", {{"rid", menu["rid"]}, {"label", "vendedor"}}),
            "a page may change only its own window, not `vendedor`");
  // Text set after the menu became the window menu reaches the backend's copy.
  ok("menu", "set_text", {{"rid", item["rid"]}, {"text", "B"}});
  EXPECT_EQ(backend_.last_menu->items[0]->text, "B");
  const auto before = backend_.calls().size();
  ok("menu", "set_as_windows_menu_for_app", {{"rid", menu["rid"]}});
  ok("menu", "set_as_help_menu_for_app", {{"rid", menu["rid"]}});
  // Only the menu bar's refresh, nothing of their own.
  for (std::size_t i = before; i < backend_.calls().size(); ++i) {
    EXPECT_EQ(backend_.calls()[i], "window_menu main " + menu["rid"].dump());
  }
  const json standard = ok("menu", "create_default");
  // The default menu has two top-level items.
  EXPECT_EQ(ok("menu", "items", {{"rid", standard["rid"]}}).size(), 2u);
}

TEST_F(AreasTest, EventsReachListeningsByWindowAndTarget) {
  // Three listenings: one in each window, plus one from main targeted at vendedor. Each delivered
  // script lists the matching listening ids in brackets.
  const json in_main = ok("event", "listen", {{"event", "loja://pedido"}}, "main");
  const json in_seller = ok("event", "listen", {{"event", "loja://pedido"}}, "vendedor");
  const json for_seller = ok("event", "listen", {{"event", "loja://pedido"}, {"target", "vendedor"}}, "main");
  // emit_to vendedor reaches vendedor's own listening and main's targeted one, but not in_main.
  ok("event", "emit_to", {{"target", "vendedor"}, {"event", "loja://pedido"}, {"payload", {{"n", 1}}}}, "main");
  ASSERT_EQ(backend_.delivered("vendedor").size(), 1u);
  EXPECT_NE(backend_.delivered("vendedor")[0].find(R"("loja://pedido",{"n":1},[)" + in_seller.dump() + "]"),
            std::string::npos);
  ASSERT_EQ(backend_.delivered("main").size(), 1u);
  EXPECT_NE(backend_.delivered("main")[0].find("[" + for_seller.dump() + "]"), std::string::npos);

  // An untargeted emit from vendedor reaches both of main's listenings, in_main first.
  ok("event", "emit", {{"event", "loja://pedido"}}, "vendedor");
  EXPECT_NE(backend_.delivered("main")[1].find("[" + in_main.dump() + "," + for_seller.dump() + "]"),
            std::string::npos);
  ok("event", "unlisten", {{"event", "loja://pedido"}, {"id", in_main}}, "main");
  ok("event", "unlisten", {{"event", "loja://pedido"}, {"id", for_seller}}, "main");
  ok("event", "emit", {{"event", "loja://pedido"}}, "vendedor");
  // With both of main's listenings removed, the emit adds nothing to main.
  EXPECT_EQ(backend_.delivered("main").size(), 2u);
  // Page emissions never reach the program's own listeners.
  EXPECT_TRUE(shell_->calls().empty());
  // A new document hears nothing of the old one's listenings.
  const std::size_t before = backend_.delivered("vendedor").size();
  // Releasing vendedor drops its listening, so main's emit delivers nothing there.
  states_->release("vendedor");
  ok("event", "emit", {{"event", "loja://pedido"}}, "main");
  EXPECT_EQ(backend_.delivered("vendedor").size(), before);
}

TEST(MenuAccelerator, Forms) {
  // Modifiers become bracketed names and the key is lowercased; named keys map as well, Enter
  // becoming Return.
  EXPECT_EQ(*platform::menu_accelerator("Ctrl+Shift+S"), "<Control><Shift>s");
  EXPECT_EQ(*platform::menu_accelerator("F5"), "F5");
  EXPECT_EQ(*platform::menu_accelerator("alt+Enter"), "<Alt>Return");
  // Refused forms: an empty string, a missing key, a repeated modifier, an unknown modifier, F25,
  // and a key of more than one letter.
  for (const char* bad : {"", "Ctrl+", "Ctrl+Ctrl+S", "Hyper+S", "F25", "SS"}) {
    EXPECT_FALSE(platform::menu_accelerator(bad).has_value()) << bad;
  }
}

}  // namespace
