// The check's steps on small access lists: refusals, the gate switch, the
// channel-data exemption, service keys and the entry rule.
#include <gtest/gtest.h>

#include "platform/access_check.hpp"

namespace {

using namespace platform;

GlobPattern glob(std::string_view text) {
  auto compiled = compile_glob(text);
  EXPECT_TRUE(compiled) << text;
  return std::move(*compiled);
}

// Builds an entry for the application's own page from window and webview globs; with the default,
// the entry can match only by window label.
GrantEntry local_entry(std::vector<std::string_view> windows, std::vector<std::string_view> webviews = {}) {
  GrantEntry entry{LocalOrigin{}, {}, {}, std::nullopt};
  for (auto w : windows) entry.window_patterns.push_back(glob(w));
  for (auto w : webviews) entry.webview_patterns.push_back(glob(w));
  return entry;
}

// The origin keeps the pattern's text beside its compiled form, and no webview patterns are added.
GrantEntry remote_entry(std::string_view pattern, std::vector<std::string_view> windows) {
  auto compiled = access_url_pattern(pattern);
  EXPECT_TRUE(compiled) << pattern;
  GrantEntry entry{RemoteOrigin{std::string(pattern), std::move(*compiled)}, {}, {}, std::nullopt};
  for (auto w : windows) entry.window_patterns.push_back(glob(w));
  return entry;
}

// Both labels default to "w", so entries with window "w" match unless a test passes other labels.
// ChannelDataFetchIsExempt shows that false in the last field drops even an exempt call.
CallFacts call(std::string_view key, std::string_view url, std::string_view window = "w",
               std::string_view webview = "w") {
  return CallFacts{key, window, webview, url, true};
}

bool refused(const CallDecision& d) { return std::holds_alternative<CallRefused>(d); }

// The ACL text carries the whole key, service prefix included, while the not-found texts carry
// only the part that was missing.
TEST(AccessCheck, RefusalTextsNameTheKey) {
  EXPECT_EQ(not_allowed_text("service:x|y"), "Command service:x|y not allowed by ACL");
  EXPECT_EQ(command_not_found_text("y"), "Command y not found");
  EXPECT_EQ(plugin_not_found_text("x"), "plugin x not found");
}

TEST(AccessCheck, SplitsServiceKeys) {
  struct Row {
    std::string_view key;
    std::optional<std::pair<std::string_view, std::string_view>> split;
  };
  // Only the exact lowercase "service:" prefix splits. The service runs to the first '|' and the
  // command to the next one, and anything after a second '|' is left out: "service:a|b|c" gives a
  // and b. With no '|' the command is empty.
  for (const Row& row : {Row{"service:a|b", {{"a", "b"}}}, Row{"service:a|b|c", {{"a", "b"}}},
                         Row{"service:a", {{"a", ""}}}, Row{"service:|b", {{"", "b"}}}, Row{"service:", {{"", ""}}},
                         Row{"abrir_fila", {}}, Row{"Service:a|b", {}}, Row{"a|b", {}}}) {
    auto split = split_service_key(row.key);
    ASSERT_EQ(split.has_value(), row.split.has_value()) << row.key;
    if (split) {
      EXPECT_EQ(split->service, row.split->first) << row.key;
      EXPECT_EQ(split->command, row.split->second) << row.key;
    }
  }
}

TEST(AccessCheck, OnlyThePageSchemeOnLocalhostIsLocal) {
  struct Row {
    std::string_view url;
    bool local;
  };
  // Local means the webshell scheme on host localhost, with any port, path or query. The same host
  // under http or https, the loopback address, or another scheme name is not local.
  for (const Row& row :
       {Row{"webshell://localhost", true}, Row{"webshell://localhost/x/y?z", true},
        Row{"webshell://localhost:8080/", true}, Row{"webshell://outro/", false}, Row{"http://localhost/", false},
        Row{"https://localhost/", false}, Row{"http://127.0.0.1/", false}, Row{"webshell-ipc://localhost/", false}}) {
    auto url = url_from_text(row.url);
    ASSERT_TRUE(url) << row.url;
    EXPECT_EQ(is_local_page(*url), row.local) << row.url;
  }
}

// The denied local entry has no window patterns, yet it still refuses the local call that the
// first allowed entry would pass. The remote call passes with a grant holding only index 1, the
// remote entry's place in allowed["cmd"].
TEST(AccessCheck, DeniedEntryWithMatchingOriginWinsOverTheGrant) {
  AccessList list;
  list.own_commands_gated = true;
  list.allowed["cmd"].push_back(local_entry({"w"}));
  list.allowed["cmd"].push_back(remote_entry("https://a.example/*", {"w"}));
  list.denied["cmd"].push_back(local_entry({}));  // windows are not looked at for refusals
  EXPECT_TRUE(refused(check_access(list, call("cmd", "webshell://localhost"))));
  auto remote = check_access(list, call("cmd", "https://a.example/p"));
  ASSERT_TRUE(std::holds_alternative<ProgramCall>(remote));
  EXPECT_EQ(std::get<ProgramCall>(remote).grant.size(), 1U);
  EXPECT_TRUE(std::get<ProgramCall>(remote).grant.has(1));
}

// With the gate off and an empty list, a plain key from the local page passes with an empty grant.
// A remote page or a service key is still checked and refused.
TEST(AccessCheck, UngatedProgramCommandsFromTheLocalPageSkipTheCheck) {
  AccessList list;
  list.own_commands_gated = false;
  auto local = check_access(list, call("anything", "webshell://localhost"));
  ASSERT_TRUE(std::holds_alternative<ProgramCall>(local));
  EXPECT_TRUE(std::get<ProgramCall>(local).grant.empty());
  EXPECT_TRUE(refused(check_access(list, call("anything", "https://a.example/"))));
  EXPECT_TRUE(refused(check_access(list, call("service:x|y", "webshell://localhost"))));
  list.own_commands_gated = true;
  EXPECT_TRUE(refused(check_access(list, call("anything", "webshell://localhost"))));
}

// Even with an empty list, the channel fetch key passes from any page as a ServiceCall split into
// its parts. Another command of that service is refused, and a false last fact drops the fetch.
TEST(AccessCheck, ChannelDataFetchIsExempt) {
  AccessList list;
  list.own_commands_gated = true;
  auto fetch = check_access(list, call("service:channel|fetch", "https://anywhere.example/"));
  ASSERT_TRUE(std::holds_alternative<ServiceCall>(fetch));
  EXPECT_EQ(std::get<ServiceCall>(fetch).service, "channel");
  EXPECT_EQ(std::get<ServiceCall>(fetch).command, "fetch");
  EXPECT_TRUE(refused(check_access(list, call("service:channel|other", "https://anywhere.example/"))));
  EXPECT_TRUE(std::holds_alternative<CallDropped>(
      check_access(list, CallFacts{"service:channel|fetch", "w", "w", "webshell://localhost", false})));
}

// An entry matches when the window label fits one of its window globs or the webview label fits
// one of its webview globs; each label is tried only against its own kind. Globs are
// case-sensitive, and an entry with no patterns matches no call.
TEST(AccessCheck, EntryRuleWindowsWebviewsAndEmptyEntries) {
  AccessList list;
  list.own_commands_gated = true;
  list.allowed["by-webview"].push_back(local_entry({}, {"painel-*"}));
  list.allowed["by-window"].push_back(local_entry({"vend*"}));
  list.allowed["no-patterns"].push_back(local_entry({}));
  const std::string_view local = "webshell://localhost";
  EXPECT_FALSE(refused(check_access(list, call("by-webview", local, "qualquer", "painel-1"))));
  EXPECT_TRUE(refused(check_access(list, call("by-webview", local, "painel-1", "outro"))));
  EXPECT_FALSE(refused(check_access(list, call("by-window", local, "vendedor", "x"))));
  EXPECT_TRUE(refused(check_access(list, call("by-window", local, "Vendedor", "x"))));
  EXPECT_TRUE(refused(check_access(list, call("no-patterns", local, "w", "w"))));
}

TEST(AccessCheck, KeepsEveryMatchingEntryEvenPastSixtyFour) {
  AccessList list;
  list.own_commands_gated = true;
  // Odd i gets "w", which the default window matches, so 35 of the 70 entries match: indices 1, 3,
  // ..., 69. The grant must hold every one of them, not stop at 64.
  for (int i = 0; i < 70; ++i) list.allowed["many"].push_back(local_entry({i % 2 ? "w" : "x"}));
  const AccessGate gate(std::move(list));  // the grant refers into the gate's list
  auto decision = gate.check(call("many", "webshell://localhost"));
  ASSERT_TRUE(std::holds_alternative<ProgramCall>(decision));
  const auto& grant = std::get<ProgramCall>(decision).grant;
  EXPECT_EQ(grant.size(), 35U);
  EXPECT_TRUE(grant.has(69));
  EXPECT_FALSE(grant.has(68));
  EXPECT_EQ(grant.entries().size(), 35U);
}

}  // namespace
