// The 92 grants of the shell's nine areas, written out here area by area in
// each default set's own order, so that a member left out, added or swapped
// in the program's tables fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "context/app_context.hpp"
#include "quandor/build_settings.hpp"

namespace {

using platform::AccessList;

// One row per area, used as the parameter of the DefaultGrants tests.
struct AreaCase {
  std::string key;                   // the area's set key
  std::string service;               // the shell's name for the area in a command key
  std::vector<std::string> members;  // command names, in the default set's order
};

// Lets gtest print a row as its set key in failure messages, instead of as raw bytes.
void PrintTo(const AreaCase& row, std::ostream* out) { *out << row.key; }

// Builds the list once for this file. Because it sits in an anonymous namespace, it is a separate
// instance from the list in the access-list test file.
const AccessList& access() {
  static const AccessList list = [] {
    auto built = quandor::build_access_list(quandor::default_context_inputs());
    EXPECT_TRUE(built) << (built ? "" : built.error());
    return built ? std::move(*built) : AccessList{};
  }();
  return list;
}

// Prefixes "allow-" and then hyphenates, so "emit_to" becomes "allow-emit-to". The prefix itself
// contains no underscore.
std::string permission_of(const std::string& command) {
  std::string id = "allow-" + command;
  std::replace(id.begin(), id.end(), '_', '-');
  return id;
}

// The command keeps its underscores. For example, the event row with "emit_to" gives
// "service:event|emit_to".
std::string grant_key(const AreaCase& row, const std::string& command) {
  return "service:" + row.service + "|" + command;
}

// The member lists are written out independently of the program's tables. Their sizes, 8, 4, 5,
// 22, 8, 1, 12, 4 and 28, add up to 92.
const std::vector<AreaCase> kAreas = {
    {"api:app",
     "app",
     {"version", "name", "shell_version", "identifier", "bundle_type", "register_listener", "remove_listener",
      "supports_multiple_windows"}},
    {"api:event", "event", {"listen", "unlisten", "emit", "emit_to"}},
    {"api:image", "image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"api:menu",
     "menu",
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
    {"api:path",
     "path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"api:resources", "resources", {"close"}},
    {"api:tray",
     "tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_icon_with_template", "set_show_menu_on_left_click"}},
    {"api:webview", "webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"api:window", "window", {"get_all_windows",    "scale_factor",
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

class DefaultGrants : public testing::TestWithParam<AreaCase> {};

TEST_P(DefaultGrants, TheDefaultSetAndTheGrantsHoldTheseCommandsInThisOrder) {
  const AreaCase& row = GetParam();
  auto set = access().manifests.find(row.key);
  ASSERT_NE(set, access().manifests.end());
  ASSERT_TRUE(set->second.default_permissions);
  std::vector<std::string> expected;
  for (const std::string& command : row.members) {
    expected.push_back(permission_of(command));
  }
  // The default set must match the expected identifiers exactly and in order, so a swapped member
  // fails here.
  EXPECT_EQ(set->second.default_permissions->permissions, expected);
  for (const std::string& command : row.members) {
    auto permission = set->second.permissions.find(permission_of(command));
    ASSERT_NE(permission, set->second.permissions.end()) << command;
    EXPECT_EQ(permission->second.allow_commands, std::vector<std::string>{command});
    auto grant = access().allowed.find(grant_key(row, command));
    ASSERT_NE(grant, access().allowed.end()) << grant_key(row, command);
    // Every area member is granted through all three origins. Only the three local-only service
    // grants have a single entry.
    ASSERT_EQ(grant->second.size(), 3U) << grant_key(row, command);
    EXPECT_TRUE(std::holds_alternative<platform::LocalOrigin>(grant->second[0].origin));
  }
  // Nothing else of the area is granted.
  const std::string prefix = "service:" + row.service + "|";
  // Collects the command part of every grant under this area's prefix. The set comparison ignores
  // order, since order was already checked against the default set.
  std::set<std::string> granted;
  for (const auto& [key, grant] : access().allowed) {
    if (key.starts_with(prefix)) {
      granted.insert(key.substr(prefix.size()));
    }
  }
  EXPECT_EQ(granted, std::set<std::string>(row.members.begin(), row.members.end()));
}

// Each instantiation is named after its row's service, so a failure shows the area it concerns.
INSTANTIATE_TEST_SUITE_P(Areas, DefaultGrants, testing::ValuesIn(kAreas),
                         [](const testing::TestParamInfo<AreaCase>& info) { return info.param.service; });

TEST(DefaultGrants, NinetyTwoInAllBesideTheEightOthers) {
  std::size_t members = 0;
  // The five page commands and the three local-only service grants. Together with the 92 area
  // members, they make up the 100 grant keys.
  std::set<std::string> keys = {"abrir_fila",
                                "baixar_atualizacao",
                                "impressoras",
                                "imprimir_termica",
                                "versao_do_app",
                                "service:deep-link|launch_links",
                                "service:link-opener|open_url",
                                "service:link-opener|reveal_in_folder"};
  for (const AreaCase& row : kAreas) {
    members += row.members.size();
    for (const std::string& command : row.members) {
      keys.insert(grant_key(row, command));
    }
  }
  EXPECT_EQ(members, 92U);
  std::set<std::string> actual;
  for (const auto& [key, grant] : access().allowed) {
    actual.insert(key);
  }
  EXPECT_EQ(actual, keys);
}

}  // namespace
