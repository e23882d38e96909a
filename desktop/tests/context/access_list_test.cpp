// The access list's contents: sets, permissions, default sets and grants.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "context/access_data.hpp"
#include "context/app_context.hpp"
#include "platform/shell_commands.hpp"
#include "quandor/build_settings.hpp"

namespace {

using platform::AccessList;

// Builds the access list once, from the default context inputs, and every test in this file shares
// it. If the build fails, the error is reported against whichever test calls this first, and an
// empty list is returned. The expectations that follow then run against that empty list.
const AccessList& access() {
  static const AccessList list = [] {
    auto built = quandor::build_access_list(quandor::default_context_inputs());
    EXPECT_TRUE(built) << (built ? "" : built.error());
    return built ? std::move(*built) : AccessList{};
  }();
  return list;
}

// Copies the name and swaps each underscore for a hyphen, so "set_focus" becomes "set-focus". This
// is the form command names take inside permission identifiers.
std::string hyphenated(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

TEST(AccessListSets, ThirteenKeysInBuildOrderWithTheirCounts) {
  // Each area set has one allow and one deny permission per command, so every area count is twice
  // its command count. For example, "api:app" has 32 permissions for 16 commands.
  const std::vector<std::pair<std::string, std::size_t>> expected = {
      {"__app__", 10},     {"api", 0},       {"api:app", 32},      {"api:event", 8}, {"api:image", 10},
      {"api:menu", 44},    {"api:path", 16}, {"api:resources", 2}, {"api:tray", 24}, {"api:webview", 36},
      {"api:window", 158}, {"deep-link", 8}, {"link-opener", 7},
  };
  // The pairs are gathered in the set map's own iteration order. Comparing them as a vector
  // therefore checks the order of the keys as well as each count.
  std::vector<std::pair<std::string, std::size_t>> actual;
  std::size_t total = 0;
  for (const auto& [key, set] : access().manifests) {
    actual.emplace_back(key, set.permissions.size());
    total += set.permissions.size();
  }
  EXPECT_EQ(actual, expected);
  // The nine area sets give 32+8+10+44+16+2+24+36+158 = 330, which is twice the 165 commands
  // counted in the next test. Adding 10 + 0 + 8 + 7 from the other four sets gives 355.
  EXPECT_EQ(total, 355U);
}

TEST(AccessListSets, DefaultSetsHaveTheirMembersInTheirOwnOrder) {
  const auto& sets = access().manifests;
  // The optional default set must be absent for "__app__". For "api", the default set lists the
  // nine area default sets by name, in the order given here rather than alphabetically.
  EXPECT_FALSE(sets.at("__app__").default_permissions);
  EXPECT_EQ(sets.at("api").default_permissions->permissions,
            (std::vector<std::string>{"api:path:default", "api:event:default", "api:window:default",
                                      "api:webview:default", "api:app:default", "api:image:default",
                                      "api:resources:default", "api:menu:default", "api:tray:default"}));
  EXPECT_EQ(sets.at("deep-link").default_permissions->permissions, (std::vector<std::string>{"allow-launch-links"}));
  EXPECT_EQ(sets.at("link-opener").default_permissions->permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-in-folder", "allow-default-urls"}));

  std::size_t members = 0;
  // Expected default-set sizes, indexed in SHELL_AREAS order. They sum to 8+4+5+22+8+1+12+4+28 =
  // 92, which is checked after the loop.
  const std::vector<std::size_t> sizes = {8, 4, 5, 22, 8, 1, 12, 4, 28};
  // SHELL_AREAS and AREA_DEFAULTS are parallel tables walked with the same index. The service
  // assertion stops the test if the two tables fall out of step.
  for (std::size_t i = 0; i < platform::SHELL_AREAS.size(); ++i) {
    const auto& area = platform::SHELL_AREAS[i];
    const auto& defaults = quandor::context::AREA_DEFAULTS[i];
    ASSERT_EQ(area.service, defaults.service);
    const auto& set = sets.at(std::string(area.set_key));
    ASSERT_TRUE(set.default_permissions);
    EXPECT_EQ(set.default_permissions->name, "default");
    EXPECT_EQ(set.default_permissions->description, "");
    const auto& ids = set.default_permissions->permissions;
    EXPECT_EQ(ids.size(), sizes[i]) << area.set_key;
    members += ids.size();
    // A std::set drops duplicates, so a repeated member makes the set smaller than the vector.
    std::set<std::string> unique(ids.begin(), ids.end());
    EXPECT_EQ(unique.size(), ids.size()) << area.set_key;
    for (std::size_t k = 0; k < ids.size(); ++k) {
      // The k-th identifier must come from the k-th entry of AREA_DEFAULTS. That ties the default
      // set's order to that table. The matching permission must allow exactly that one command,
      // under its underscore name.
      EXPECT_EQ(ids[k], "allow-" + hyphenated(defaults.members[k]));
      auto entry = set.permissions.find(ids[k]);
      ASSERT_NE(entry, set.permissions.end()) << ids[k];
      EXPECT_EQ(entry->second.allow_commands, std::vector<std::string>{std::string(defaults.members[k])});
    }
  }
  EXPECT_EQ(members, 92U);
  // Sets that hold their whole area do it in an order of their own.
  EXPECT_EQ(sets.at("api:path").default_permissions->permissions.front(), "allow-resolve-directory");
  EXPECT_EQ(sets.at("api:path").default_permissions->permissions.back(), "allow-is-absolute");
  EXPECT_EQ(sets.at("api:event").default_permissions->permissions.front(), "allow-listen");
}

TEST(AccessListSets, AreaMapsHoldAllowsThenDeniesInCommandOrder) {
  std::size_t commands = 0;
  for (const auto& area : platform::SHELL_AREAS) {
    // The loop is stopped if an area's command table is unsorted, because the expected walk order
    // below is built from that table.
    ASSERT_TRUE(std::is_sorted(area.commands.begin(), area.commands.end())) << area.set_key;
    commands += area.commands.size();
    std::vector<std::string> expected;
    // For an area with commands {a, b}, the walk must be allow-a, allow-b, deny-a, deny-b: every
    // allow comes before any deny.
    for (auto name : area.commands) expected.push_back("allow-" + hyphenated(name));
    for (auto name : area.commands) expected.push_back("deny-" + hyphenated(name));
    std::vector<std::string> walked;
    for (const auto& [id, entry] : access().manifests.at(std::string(area.set_key)).permissions) {
      walked.push_back(id);
    }
    EXPECT_EQ(walked, expected) << area.set_key;
  }
  // 165 commands times two permissions each gives the 330 area permissions included in the 355
  // total.
  EXPECT_EQ(commands, 165U);
}

TEST(AccessListSets, EveryPermissionAllowsOrDeniesExactlyOneCommand) {
  std::size_t scoped = 0;
  for (const auto& [key, set] : access().manifests) {
    for (const auto& [id, entry] : set.permissions) {
      // Every entry stores its own identifier, and that identifier must equal the key it sits
      // under in the map.
      EXPECT_EQ(entry.identifier, id);
      // Only one permission in the whole list may carry a scope: "allow-default-urls" in
      // "link-opener". It lists no commands, its allow scope matches opener_allow_list, and it has
      // no deny scope.
      if (entry.scope.allow || entry.scope.deny) {
        ++scoped;
        EXPECT_EQ(key, "link-opener");
        EXPECT_EQ(id, "allow-default-urls");
        EXPECT_TRUE(entry.allow_commands.empty() && entry.deny_commands.empty());
        EXPECT_EQ(entry.scope.allow, quandor::opener_allow_list().allow);
        EXPECT_FALSE(entry.scope.deny);
        continue;
      }
      // The two flags cannot both be true. Exactly one command list may hold one entry while the
      // other list stays empty.
      const bool allows = entry.allow_commands.size() == 1 && entry.deny_commands.empty();
      const bool denies = entry.deny_commands.size() == 1 && entry.allow_commands.empty();
      ASSERT_TRUE(allows || denies) << key << " " << id;
      const std::string& command = allows ? entry.allow_commands[0] : entry.deny_commands[0];
      // The identifier is rebuilt from the command. For example, deny_commands {"set_focus"} must
      // sit under "deny-set-focus".
      EXPECT_EQ(id, (allows ? "allow-" : "deny-") + hyphenated(command)) << key;
    }
  }
  EXPECT_EQ(scoped, 1U);
  // Spot-checks both directions for one command, so each list is checked to be empty on the side
  // it does not use.
  const auto& focus = access().manifests.at("api:window").permissions;
  EXPECT_EQ(focus.at("allow-set-focus").allow_commands, std::vector<std::string>{"set_focus"});
  EXPECT_TRUE(focus.at("allow-set-focus").deny_commands.empty());
  EXPECT_EQ(focus.at("deny-set-focus").deny_commands, std::vector<std::string>{"set_focus"});
  EXPECT_TRUE(focus.at("deny-set-focus").allow_commands.empty());
}

// Six names belong to commands of more than one area; only the set key tells
// their permissions apart.
TEST(AccessListSets, SharedShortNames) {
  std::map<std::string_view, std::vector<std::string_view>> areas_of;
  for (const auto& area : platform::SHELL_AREAS) {
    // Maps each command name to the services that declare it, listed in the order the areas appear
    // in SHELL_AREAS.
    for (auto name : area.commands) areas_of[name].push_back(area.service);
  }
  std::map<std::string_view, std::vector<std::string_view>> shared;
  for (const auto& [name, areas] : areas_of) {
    // Only names declared by two or more areas are kept. The std::map keeps the result sorted by
    // name, which matches the literal below.
    if (areas.size() > 1) shared.emplace(name, areas);
  }
  using V = std::vector<std::string_view>;
  EXPECT_EQ(shared, (std::map<std::string_view, V>{{"close", V{"resources", "window"}},
                                                   {"is_enabled", V{"menu", "window"}},
                                                   {"new", V{"image", "menu", "tray"}},
                                                   {"set_enabled", V{"menu", "window"}},
                                                   {"set_icon", V{"menu", "tray", "window"}},
                                                   {"set_title", V{"tray", "window"}}}));
  const auto& resources = access().manifests.at("api:resources").permissions.at("allow-close");
  const auto& window = access().manifests.at("api:window").permissions.at("allow-close");
  // The two "allow-close" entries are equal by value but are different objects, each stored in its
  // own area's set.
  EXPECT_EQ(resources, window);
  EXPECT_NE(&resources, &window);
}

TEST(AccessListGrants, HundredKeysInTwoShapes) {
  const auto& list = access();
  const std::string host(quandor::build::SERVICE_HOST);
  // The expected keys are the page commands, plus one service_command_key per default member (92
  // keys), plus the three local-only service grants.
  std::set<std::string> expected_keys(quandor::context::PAGE_COMMANDS.begin(), quandor::context::PAGE_COMMANDS.end());
  for (const auto& area : quandor::context::AREA_DEFAULTS) {
    for (auto command : area.members) expected_keys.insert(platform::service_command_key(area.service, command));
  }
  const std::set<std::string> local_only = {"service:deep-link|launch_links", "service:link-opener|open_url",
                                            "service:link-opener|reveal_in_folder"};
  expected_keys.insert(local_only.begin(), local_only.end());

  std::set<std::string> keys;
  std::size_t three = 0;
  std::size_t single = 0;
  // Each grant is a list of entries. Every entry names the two windows "main" and "vendedor", has
  // no webview patterns and no scope.
  for (const auto& [key, grant] : list.allowed) {
    keys.insert(key);
    for (const auto& entry : grant) {
      ASSERT_EQ(entry.window_patterns.size(), 2U);
      EXPECT_EQ(entry.window_patterns[0].text(), "main");
      EXPECT_EQ(entry.window_patterns[1].text(), "vendedor");
      EXPECT_TRUE(entry.webview_patterns.empty());
      EXPECT_FALSE(entry.scope);
    }
    ASSERT_FALSE(grant.empty());
    EXPECT_TRUE(std::holds_alternative<platform::LocalOrigin>(grant[0].origin)) << key;
    if (grant.size() == 1) {
      ++single;
      EXPECT_TRUE(local_only.contains(key)) << key;
      continue;
    }
    ASSERT_EQ(grant.size(), 3U) << key;
    ++three;
    EXPECT_EQ(std::get<platform::RemoteOrigin>(grant[1].origin).text, "https://" + host + "/*");
    EXPECT_EQ(std::get<platform::RemoteOrigin>(grant[2].origin).text, "https://www." + host + "/*");
    auto components = platform::url_pattern_components(std::get<platform::RemoteOrigin>(grant[1].origin).pattern);
    EXPECT_EQ(components.protocol, "https");
    EXPECT_EQ(components.hostname, host);
    EXPECT_EQ(components.port, "");
    EXPECT_EQ(components.pathname, "/*");
    EXPECT_EQ(components.search, "*");
    EXPECT_EQ(components.hash, "*");
  }
  EXPECT_EQ(keys, expected_keys);
  EXPECT_EQ(list.allowed.size(), 100U);
  // 100 keys minus the 3 single-entry grants leaves 97 grants with three entries.
  EXPECT_EQ(three, 97U);
  EXPECT_EQ(single, 3U);
}

TEST(AccessListGrants, NoRefusalsNoCommandScopesOneGlobalScope) {
  const auto& list = access();
  EXPECT_TRUE(list.denied.empty());
  EXPECT_TRUE(list.command_scopes.empty());
  // The one global scope belongs to "link-opener". Its allow list holds four URL patterns. Its
  // deny list is present but empty, which is a different case from having no deny list.
  ASSERT_EQ(list.global_scopes.size(), 1U);
  const auto& opener = list.global_scopes.at("link-opener");
  ASSERT_TRUE(opener.allow);
  EXPECT_EQ(nlohmann::json(*opener.allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  ASSERT_TRUE(opener.deny);
  EXPECT_TRUE(opener.deny->empty());
}

}  // namespace
