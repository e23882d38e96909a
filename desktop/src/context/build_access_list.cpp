// The access list: the thirteen permission sets, the 100 grants and the link
// opener's scope. Every pattern is compiled here, once.
#include <algorithm>
#include <utility>
#include <vector>

#include "context/access_data.hpp"
#include "context/app_context.hpp"
#include "platform/shell_commands.hpp"

namespace quandor {

namespace {

using platform::PermissionEntry;
using platform::PermissionManifest;

std::string hyphenated(std::string_view command) {
  std::string out(command);
  // Example: "set_as_app_menu" becomes "set-as-app-menu", and allow_id turns it into
  // "allow-set-as-app-menu".
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

std::string allow_id(std::string_view command) { return "allow-" + hyphenated(command); }
std::string deny_id(std::string_view command) { return "deny-" + hyphenated(command); }

platform::DefaultPermissionSet default_set(std::vector<std::string> members) {
  // Every default set takes the shared default name and an empty string as its second field; only
  // the member list differs.
  return platform::DefaultPermissionSet{std::string(platform::DEFAULT_SET_NAME), "", std::move(members)};
}

// The allow permission of every command, then the deny permission of every command.
void add_command_permissions(PermissionManifest& set, std::span<const std::string_view> commands) {
  for (std::string_view command : commands) {
    std::string id = allow_id(command);
    // emplace keeps an existing entry, so a command listed twice keeps its first permission. An
    // allow entry lists the command in its second field, and a deny entry in its third.
    set.permissions.emplace(id, PermissionEntry{id, {std::string(command)}, {}, {}});
  }
  for (std::string_view command : commands) {
    std::string id = deny_id(command);
    set.permissions.emplace(id, PermissionEntry{id, {}, {std::string(command)}, {}});
  }
}

// Allow and deny permissions for the five page commands, and no default set.
PermissionManifest own_set() {
  PermissionManifest set;
  add_command_permissions(set, context::PAGE_COMMANDS);
  return set;
}

// One member for each of the nine services, shaped core key, separator, service, separator,
// default name, in UMBRELLA_ORDER.
PermissionManifest umbrella_set() {
  std::vector<std::string> members;
  for (std::string_view service : context::UMBRELLA_ORDER) {
    std::string member(platform::CORE_SET_KEY);
    member += platform::SET_NAME_SEPARATOR;
    member += service;
    member += platform::SET_NAME_SEPARATOR;
    member += platform::DEFAULT_SET_NAME;
    members.push_back(std::move(member));
  }
  PermissionManifest set;
  set.default_permissions = default_set(std::move(members));
  return set;
}

PermissionManifest area_set(const platform::ShellArea& area, const context::AreaDefaults& defaults) {
  std::vector<std::string> members;
  for (std::string_view command : defaults.members) {
    // The default set names only the allow ids of the default commands. The permissions below
    // cover every command in the area's own list.
    members.push_back(allow_id(command));
  }
  PermissionManifest set;
  set.default_permissions = default_set(std::move(members));
  add_command_permissions(set, area.commands);
  return set;
}

PermissionManifest deep_link_set() {
  static constexpr std::array<std::string_view, 4> kCommands = {
      platform::DEEP_LINK_IS_REGISTERED, platform::DEEP_LINK_LAUNCH_LINKS, platform::DEEP_LINK_REGISTER,
      platform::DEEP_LINK_UNREGISTER};
  PermissionManifest set;
  // Only launching links is granted by default; the register and unregister commands get
  // permissions but stay out of the default set.
  set.default_permissions = default_set({allow_id(platform::DEEP_LINK_LAUNCH_LINKS)});
  add_command_permissions(set, kCommands);
  return set;
}

PermissionManifest opener_set() {
  static constexpr std::array<std::string_view, 3> kCommands = {platform::OPENER_OPEN_PATH, platform::OPENER_OPEN_URL,
                                                                platform::OPENER_REVEAL_IN_FOLDER};
  PermissionManifest set;
  // The default set grants open_url and reveal_in_folder plus the URL scope permission. open_path
  // has allow and deny permissions but is not in the default.
  set.default_permissions =
      default_set({allow_id(platform::OPENER_OPEN_URL), allow_id(platform::OPENER_REVEAL_IN_FOLDER),
                   std::string(platform::OPENER_DEFAULT_URLS_PERMISSION)});
  add_command_permissions(set, kCommands);
  std::string id(platform::OPENER_DEFAULT_URLS_PERMISSION);
  platform::ScopeLists scope;
  scope.allow = opener_allow_list().allow;
  // This permission names no command; it only carries the URL allow list.
  set.permissions.emplace(id, PermissionEntry{id, {}, {}, std::move(scope)});
  return set;
}

platform::Result<std::vector<platform::GlobPattern>> window_patterns(const ContextInputs& inputs) {
  std::vector<platform::GlobPattern> patterns;
  patterns.reserve(inputs.window_patterns.size());
  for (const auto& text : inputs.window_patterns) {
    // The first pattern that fails to compile aborts the whole list with its error.
    auto compiled = platform::compile_glob(text);
    if (!compiled) {
      return platform::fail(compiled.error());
    }
    patterns.push_back(std::move(*compiled));
  }
  return patterns;
}

platform::Result<platform::GrantEntry> local_entry(const ContextInputs& inputs) {
  auto windows = window_patterns(inputs);
  if (!windows) {
    return platform::fail(windows.error());
  }
  // A local entry has the compiled window patterns and no URL pattern; the last two fields stay
  // empty.
  return platform::GrantEntry{platform::LocalOrigin{}, std::move(*windows), {}, std::nullopt};
}

platform::Result<platform::GrantEntry> remote_entry(const ContextInputs& inputs, const std::string& pattern_text) {
  auto pattern = platform::access_url_pattern(pattern_text);
  if (!pattern) {
    return platform::fail(pattern.error());
  }
  auto windows = window_patterns(inputs);
  if (!windows) {
    return platform::fail(windows.error());
  }
  // The pattern's text is kept beside its compiled form.
  return platform::GrantEntry{
      platform::RemoteOrigin{pattern_text, std::move(*pattern)}, std::move(*windows), {}, std::nullopt};
}

// Entry 1 alone, or entries 1 to 3 (the page and the service's two hosts).
platform::Result<platform::CommandGrant> make_grant(const ContextInputs& inputs, bool local_only) {
  platform::CommandGrant grant;
  // Each call compiles its own copies of the window patterns, so every grant owns its entries.
  auto local = local_entry(inputs);
  if (!local) {
    return platform::fail(local.error());
  }
  grant.push_back(std::move(*local));
  if (local_only) {
    return grant;
  }
  // Entry 2 comes from the service URL pattern and entry 3 from the "www" pattern, always in that
  // order.
  for (const std::string* text : {&inputs.service_url_pattern, &inputs.service_www_url_pattern}) {
    auto remote = remote_entry(inputs, *text);
    if (!remote) {
      return platform::fail(remote.error());
    }
    grant.push_back(std::move(*remote));
  }
  return grant;
}

struct GrantKey {
  std::string key;
  bool local_only = false;
};

// Every program command and every default-set command of the nine areas in
// the three-entry shape; the launch links and two opener commands local only.
std::vector<GrantKey> grant_keys() {
  std::vector<GrantKey> keys;
  for (std::string_view command : context::PAGE_COMMANDS) {
    keys.push_back({std::string(command), false});
  }
  for (const auto& area : context::AREA_DEFAULTS) {
    for (std::string_view command : area.members) {
      keys.push_back({platform::service_command_key(area.service, command), false});
    }
  }
  keys.push_back({platform::service_command_key(platform::DEEP_LINK_SERVICE, platform::DEEP_LINK_LAUNCH_LINKS), true});
  keys.push_back({platform::service_command_key(platform::LINK_OPENER_SERVICE, platform::OPENER_OPEN_URL), true});
  keys.push_back(
      {platform::service_command_key(platform::LINK_OPENER_SERVICE, platform::OPENER_REVEAL_IN_FOLDER), true});
  // Sorted by key in byte order. The count is 5 page commands + 92 area defaults
  // (8+4+5+22+8+1+12+4+28) + 3 local-only = 100.
  std::sort(keys.begin(), keys.end(), [](const GrantKey& a, const GrantKey& b) { return a.key < b.key; });
  return keys;
}

}  // namespace

platform::ScopeLists opener_allow_list() {
  platform::ScopeLists lists;
  // Mail, phone, and plain or secure web links only; the deny list is empty.
  lists.allow = std::vector<nlohmann::json>{
      nlohmann::json{{"url", "mailto:*"}},
      nlohmann::json{{"url", "tel:*"}},
      nlohmann::json{{"url", "http://*"}},
      nlohmann::json{{"url", "https://*"}},
  };
  lists.deny = std::vector<nlohmann::json>{};
  return lists;
}

platform::Result<platform::AccessList> build_access_list(const ContextInputs& inputs) {
  platform::AccessList list;

  list.manifests.emplace(platform::APP_SET_KEY, own_set());
  list.manifests.emplace(platform::CORE_SET_KEY, umbrella_set());
  // Needs SHELL_AREAS to have no more than AREA_DEFAULTS' nine entries, in the same order, since
  // both are read at the same index. With nine areas this makes 1 + 1 + 9 + 2 = 13 sets.
  for (std::size_t i = 0; i < platform::SHELL_AREAS.size(); ++i) {
    list.manifests.emplace(platform::SHELL_AREAS[i].set_key,
                           area_set(platform::SHELL_AREAS[i], context::AREA_DEFAULTS[i]));
  }
  list.manifests.emplace(platform::DEEP_LINK_SERVICE, deep_link_set());
  list.manifests.emplace(platform::LINK_OPENER_SERVICE, opener_set());

  // The sorted vector lives for the loop, so each key can be moved out. One failing grant fails
  // the whole list.
  for (auto& [key, local_only] : grant_keys()) {
    auto grant = make_grant(inputs, local_only);
    if (!grant) {
      return platform::fail(grant.error());
    }
    list.allowed.emplace(std::move(key), std::move(*grant));
  }

  // The opener's global scope is the same allow list as its URL permission.
  list.global_scopes.emplace(platform::LINK_OPENER_SERVICE, opener_allow_list());
  return list;
}

}  // namespace quandor
