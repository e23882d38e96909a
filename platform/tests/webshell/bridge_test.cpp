/*
 * Runs calls through the bridge against a fake shell and checks the replies. Each BridgeTest
 * builds a bridge from the fixture's access list, a plain program handler, and service handlers
 * for deep links, the link opener and the shell areas. run dispatches a BridgeCall, then runs the
 * shell's pending tasks, so work posted off the calling thread is finished before the reply is
 * read. The rows pin which refusal or answer comes from the access check, the handler or a
 * service. The remaining tests cover the per-run invoke key, bodies as arguments, opening and
 * revealing, command keys from paths, and HTTP answers.
 */
#include "platform/bridge.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "access_fixture.hpp"
#include "platform/deep_link_service.hpp"
#include "platform/fake/fake_areas.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/link_opener.hpp"
#include "platform/shell_areas.hpp"
#include "platform/shell_commands.hpp"

namespace {

using namespace webshell_test;
using platform::BridgeCall;
using platform::BridgeOutcome;
using platform::CommandReply;
using platform::CommandRequest;

// What the program's handler saw; the handler is a plain function, as the
// program's is.
struct HandlerLog {
  std::mutex mutex;
  std::vector<CommandRequest> calls;
};
// A function-local static, so one log spans every test; each BridgeTest clears it on construction.
HandlerLog& handler_log() {
  static HandlerLog log;
  return log;
}

// The reply is sent before the request is logged, which is why the logged request reads as
// answered. Returning false leaves other names unanswered, and the bridge then replies "Command
// <name> not found".
bool program_handler(CommandRequest request) {
  if (request.name != "versao_do_app") {
    return false;  // released unanswered, as the program does for names it lacks
  }
  send_reply(request, nlohmann::json("0.1.7"));
  std::lock_guard lock(handler_log().mutex);
  handler_log().calls.push_back(std::move(request));
  return true;
}

// The run's invoke key, given both to the bridge setup and to every call from call_of; it is 32
// lowercase hex characters, the shape make_invoke_key produces.
constexpr const char* KEY = "00112233445566778899aabbccddeeff";

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Builds a call that passes the key check, with JSON body "{}" and the webview label equal to the
// window label; tests change fields afterwards.
BridgeCall call_of(std::string key, std::string origin, std::string window = "main") {
  BridgeCall call;
  call.command_key = std::move(key);
  call.content_type = "application/json";
  call.body = bytes("{}");
  call.invoke_key = KEY;
  call.origin = std::move(origin);
  call.window_label = std::move(window);
  call.webview_label = call.window_label;
  return call;
}

class BridgeTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, not in this list's order. bridge_ is declared last, so
  // setup() runs after the gate, shell, areas and opened_ record it points at already exist.
  BridgeTest() : gate_(small_access_list()), shell_(platform::fake::FakeShell::create()), bridge_(setup()) {
    std::lock_guard lock(handler_log().mutex);
    handler_log().calls.clear();
  }

  // The bridge keeps a pointer to gate_. The deep-link service knows one scheme and one launch
  // link, which LaunchLinksFromLocal expects back. The opener's open function only records the
  // target and returns an empty Status, which the replies treat as success.
  platform::BridgeSetup setup() {
    platform::BridgeSetup s;
    s.gate = &gate_;
    s.invoke_key = KEY;
    s.command_handler = program_handler;
    auto deep_link = std::make_shared<const platform::DeepLinkService>(
        std::vector<std::string>{"vorlix-quandor"},
        std::vector<platform::ParsedUrl>{*platform::url_from_text("vorlix-quandor://abrir?ir=/app/x")});
    s.services.emplace(std::string(platform::DEEP_LINK_SERVICE),
                       [deep_link](platform::ServiceRequest& r) { return deep_link->handle(r); });
    auto opener = platform::LinkOpener::from_scope(opener_allow_list(), [this](std::string_view target) {
      std::lock_guard lock(opened_mutex_);
      opened_.emplace_back(target);
      return platform::Status{};
    });
    EXPECT_TRUE(opener.has_value());
    auto link_opener = std::make_shared<const platform::LinkOpener>(std::move(*opener));
    s.services.emplace(std::string(platform::LINK_OPENER_SERVICE),
                       [link_opener](platform::ServiceRequest& r) { return link_opener->handle(r); });
    // merge leaves any key already present in place, so the deep-link and link-opener handlers
    // above are kept even if the areas offer the same names.
    s.services.merge(platform::shell_area_services(
        platform::AreaContext{&areas_, std::make_shared<platform::PageStates>(), {"Quandor", "0.1.7", "com.q"}, {}}));
    return s;
  }

  // Dispatches and gives the reply, or none when the call was dropped.
  std::optional<CommandReply> run(BridgeCall call) {
    // The shell's pending tasks run before the reply is examined, so answers posted off the
    // calling thread have arrived. A dropped call must stay unanswered; any other call must be
    // answered.
    std::optional<CommandReply> got;
    platform::ReplyChannel reply([&got](CommandReply r) { got = std::move(r); });
    BridgeOutcome outcome = bridge_.dispatch(shell_->app(), std::move(call), reply);
    shell_->run_pending_tasks();
    if (outcome == BridgeOutcome::dropped) {
      EXPECT_FALSE(got.has_value()) << "a dropped call was answered";
      return std::nullopt;
    }
    EXPECT_TRUE(got.has_value()) << "a dispatched call was not answered";
    return got;
  }

  // Returns a copy taken under the same lock the opener's record function takes.
  std::vector<std::string> opened() {
    std::lock_guard lock(opened_mutex_);
    return opened_;
  }

  platform::AccessGate gate_;
  std::shared_ptr<platform::fake::FakeShell> shell_;
  platform::fake::FakeAreas areas_;
  std::mutex opened_mutex_;
  std::vector<std::string> opened_;
  // Being last, it is destroyed first, before the members it points into.
  platform::Bridge bridge_;
};

// name becomes the test's name; window sets both labels, because call_of copies it to the webview
// label.
struct Row {
  const char* name;
  std::string key;
  std::string origin;
  std::string window;
  // Expected: the JSON text of the value, or "!" + the error text.
  std::string expected;
};

class BridgeRows : public BridgeTest, public ::testing::WithParamInterface<Row> {};

// Every row carries KEY, so none is dropped and each one gets a reply.
TEST_P(BridgeRows, AnswersAsTheCheckAndTheServicesDecide) {
  const Row& row = GetParam();
  std::optional<CommandReply> reply = run(call_of(row.key, row.origin, row.window));
  ASSERT_TRUE(reply.has_value());
  expect_reply(*reply, row.expected);
}

using platform::service_command_key;
const std::string kLaunchLinks = service_command_key("deep-link", "launch_links");
const std::string kOpenUrl = service_command_key("link-opener", "open_url");

// Globs are case-sensitive, so "Main" is refused, and the "null" origin matches no entry. A
// granted name the handler lacks gets the not-found text with the bare name. A service reports a
// missing command by its command part, and a missing service as "plugin ... not found". Keys kept
// to the local page are refused from SERVICE_ORIGIN. A key with a second '|' is looked up whole,
// so its refusal quotes all of it.
INSTANTIATE_TEST_SUITE_P(
    Rows, BridgeRows,
    ::testing::Values(
        Row{"ProgramFromService", "versao_do_app", SERVICE_ORIGIN, "main", "\"0.1.7\""},
        Row{"ProgramFromLocal", "versao_do_app", LOCAL_ORIGIN, "vendedor", "\"0.1.7\""},
        Row{"ProgramOtherWindow", "versao_do_app", SERVICE_ORIGIN, "Main", "!Command versao_do_app not allowed by ACL"},
        Row{"ProgramOtherOrigin", "versao_do_app", "https://outra.test", "main",
            "!Command versao_do_app not allowed by ACL"},
        Row{"ProgramOpaqueOrigin", "versao_do_app", "null", "main", "!Command versao_do_app not allowed by ACL"},
        Row{"UngrantedName", "impressoras", LOCAL_ORIGIN, "main", "!Command impressoras not allowed by ACL"},
        Row{"GrantedNameTheHandlerLacks", "sem_dono", SERVICE_ORIGIN, "main", "!Command sem_dono not found"},
        Row{"AreaCommand", "service:window|title", SERVICE_ORIGIN, "vendedor", "\"Janela vendedor\""},
        // The areas answer exactly the application's granted commands; a key
        // granted beyond them finds no handler.
        Row{"AreaCommandBeyondTheGrantedOnes", "service:window|set_title", SERVICE_ORIGIN, "main",
            "!Command set_title not found"},
        Row{"UngrantedAreaCommand", "service:window|close", SERVICE_ORIGIN, "main",
            "!Command service:window|close not allowed by ACL"},
        Row{"GrantedUnknownService", "service:nowhere|thing", SERVICE_ORIGIN, "main", "!plugin nowhere not found"},
        Row{"GrantedUnknownServiceCommand", "service:deep-link|unknown", SERVICE_ORIGIN, "main",
            "!Command unknown not found"},
        Row{"LaunchLinksFromLocal", kLaunchLinks, LOCAL_ORIGIN, "main", "[\"vorlix-quandor://abrir?ir=/app/x\"]"},
        Row{"LaunchLinksFromService", kLaunchLinks, SERVICE_ORIGIN, "main",
            "!Command " + kLaunchLinks + " not allowed by ACL"},
        Row{"OpenerFromService", kOpenUrl, SERVICE_ORIGIN, "main", "!Command " + kOpenUrl + " not allowed by ACL"},
        Row{"SecondSeparatorLookedUpWhole", kLaunchLinks + "|more", LOCAL_ORIGIN, "main",
            "!Command " + kLaunchLinks + "|more not allowed by ACL"}),
    [](const auto& info) { return std::string(info.param.name); });

// The keys tried are absent, empty, KEY with its last characters changed, and a short prefix of
// KEY; each call is dropped. With no key, an ungranted name and the exempt channel fetch are
// dropped too, so the key is checked before both the list and the exemption.
TEST_F(BridgeTest, CallsWithoutThisRunsKeyAreDroppedAndNothingRuns) {
  for (std::optional<std::string> key :
       {std::optional<std::string>{}, std::optional<std::string>{""},
        std::optional<std::string>{"00112233445566778899aabbccddeefe"}, std::optional<std::string>{"0011"}}) {
    BridgeCall call = call_of("versao_do_app", SERVICE_ORIGIN);
    call.invoke_key = key;
    EXPECT_FALSE(run(std::move(call)).has_value());
  }
  // Also for a key that would be refused, and for the exempt channel command.
  for (std::string name : {std::string("impressoras"), std::string(platform::CHANNEL_FETCH_COMMAND_KEY)}) {
    BridgeCall call = call_of(name, LOCAL_ORIGIN);
    call.invoke_key.reset();
    EXPECT_FALSE(run(std::move(call)).has_value());
  }
  std::lock_guard lock(handler_log().mutex);
  EXPECT_TRUE(handler_log().calls.empty());
}

// The handler sees the window and webview labels separately, and it receives a JSON body as parsed
// arguments.
TEST_F(BridgeTest, HandlerGetsTheCallAsTheEngineReportedIt) {
  BridgeCall call = call_of("versao_do_app", SERVICE_ORIGIN, "vendedor");
  call.webview_label = "vendedor-view";
  call.body = bytes(R"({"impressora":"Termica 80"})");
  ASSERT_TRUE(run(std::move(call)).has_value());

  std::lock_guard lock(handler_log().mutex);
  ASSERT_EQ(handler_log().calls.size(), 1u);
  const CommandRequest& seen = handler_log().calls.front();
  EXPECT_EQ(seen.name, "versao_do_app");
  EXPECT_EQ(seen.window_label, "vendedor");
  EXPECT_EQ(seen.webview_label, "vendedor-view");
  ASSERT_TRUE(std::holds_alternative<nlohmann::json>(seen.args));
  EXPECT_EQ(std::get<nlohmann::json>(seen.args), nlohmann::json({{"impressora", "Termica 80"}}));
  EXPECT_TRUE(seen.reply.answered());
}

// Octet-stream, matched regardless of case and with parameters, gives the raw bytes even for a
// body that is valid JSON. Any other type, or none, gives JSON, and an empty body gives JSON null.
// The first body gets an explicit length so its zero byte is kept.
TEST_F(BridgeTest, BodiesByContentType) {
  struct Case {
    std::string content_type;
    std::string body;
    bool bytes;
  };
  for (const Case& c :
       {Case{"application/octet-stream", std::string("\x1b@\0\xff", 4), true},
        Case{"Application/Octet-Stream; charset=binary", "{}", true}, Case{"application/json", "[1,2]", false},
        Case{"", "\"texto\"", false}, Case{"text/plain", "", false}}) {
    BridgeCall call = call_of("versao_do_app", SERVICE_ORIGIN);
    call.content_type = c.content_type;
    call.body = bytes(c.body);
    ASSERT_TRUE(run(std::move(call)).has_value());
    std::lock_guard lock(handler_log().mutex);
    const CommandRequest& seen = handler_log().calls.back();
    if (c.bytes) {
      ASSERT_TRUE(std::holds_alternative<std::vector<std::uint8_t>>(seen.args)) << c.content_type;
      EXPECT_EQ(std::get<std::vector<std::uint8_t>>(seen.args), bytes(c.body));
    } else {
      ASSERT_TRUE(std::holds_alternative<nlohmann::json>(seen.args)) << c.content_type;
      EXPECT_EQ(std::get<nlohmann::json>(seen.args), c.body.empty() ? nlohmann::json() : nlohmann::json::parse(c.body));
    }
  }
}

// A body that is not JSON is refused with the invalid-arguments text and never reaches the
// handler.
TEST_F(BridgeTest, BadJsonIsRefusedAfterTheCheckAndRunsNothing) {
  BridgeCall call = call_of("versao_do_app", SERVICE_ORIGIN);
  call.body = bytes("{nao json");
  auto reply = run(std::move(call));
  ASSERT_TRUE(reply.has_value());
  ASSERT_FALSE(reply->has_value());
  EXPECT_EQ(reply->error(), "invalid arguments: the body of the call is not JSON");

  // The check comes first: an ungranted call with a bad body gets the ACL text.
  BridgeCall refused = call_of("impressoras", SERVICE_ORIGIN);
  refused.body = bytes("{nao json");
  EXPECT_EQ(run(std::move(refused))->error(), "Command impressoras not allowed by ACL");
  std::lock_guard lock(handler_log().mutex);
  EXPECT_TRUE(handler_log().calls.empty());
}

TEST_F(BridgeTest, OpenerOpensAllowedAddressesOffTheCallingThread) {
  BridgeCall call = call_of(kOpenUrl, LOCAL_ORIGIN);
  call.body = bytes(R"({"url":"HTTPS://Exemplo.test/a b"})");
  std::optional<CommandReply> got;
  platform::ReplyChannel reply([&got](CommandReply r) { got = std::move(r); });
  // dispatch returns dispatched with no reply yet: the open is posted as a task, and only
  // run_pending_tasks delivers the reply.
  ASSERT_EQ(bridge_.dispatch(shell_->app(), std::move(call), reply), BridgeOutcome::dispatched);
  EXPECT_FALSE(got.has_value()) << "opened on the calling thread";
  shell_->run_pending_tasks();
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->has_value());
  // The recorded address is normalized, with the scheme and host in lowercase and the space
  // percent-encoded.
  EXPECT_EQ(opened(), std::vector<std::string>{"https://exemplo.test/a%20b"});

  // Each of these bodies is refused: schemes outside the allow list, text that is no address, an
  // extra field, a wrong field name, and a number for the address. Nothing more is recorded.
  for (const char* refused :
       {R"({"url":"file:///etc/passwd"})", R"j({"url":"javascript:alert(1)"})j", R"({"url":"nao e endereco"})",
        R"({"url":"https://a.test","with":"firefox"})", R"({"endereco":"https://a.test"})", R"({"url":7})"}) {
    BridgeCall bad = call_of(kOpenUrl, LOCAL_ORIGIN);
    bad.body = bytes(refused);
    auto answer = run(std::move(bad));
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value()) << refused;
  }
  EXPECT_EQ(opened().size(), 1u);
}

TEST_F(BridgeTest, RevealOpensEachParentFolderOnce) {
  BridgeCall call = call_of(service_command_key("link-opener", "reveal_in_folder"), LOCAL_ORIGIN);
  call.body = bytes(R"({"paths":["/home/u/a.pdf","/home/u/b.pdf","/tmp/x/"]})");
  auto reply = run(std::move(call));
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(reply->has_value());
  // Two files under /home/u give that folder once, and "/tmp/x/", with its trailing slash, reveals
  // /tmp.
  EXPECT_EQ(opened(), (std::vector<std::string>{"/home/u", "/tmp"}));

  BridgeCall relative = call_of(service_command_key("link-opener", "reveal_in_folder"), LOCAL_ORIGIN);
  relative.body = bytes(R"({"path":"a.pdf"})");
  EXPECT_FALSE(run(std::move(relative))->has_value());
}

TEST(BridgeKey, CommandKeyFromThePath) {
  // The leading '/' is dropped and each valid %XX is decoded. An incomplete escape ("%2") or a
  // non-hex one ("%zz") stays as written, while later escapes still decode, as "%41" does.
  EXPECT_EQ(platform::bridge_command_key("/versao_do_app"), "versao_do_app");
  EXPECT_EQ(platform::bridge_command_key("/service%3Adeep-link%7Claunch_links"), "service:deep-link|launch_links");
  EXPECT_EQ(platform::bridge_command_key("/a%2"), "a%2");
  EXPECT_EQ(platform::bridge_command_key("/a%zz%41"), "a%zzA");
  EXPECT_EQ(platform::bridge_command_key(""), "");
}

// Two fresh keys must differ; 32 hex characters carry 128 bits.
TEST(BridgeKey, InvokeKeysAre128RandomBits) {
  auto a = platform::make_invoke_key();
  auto b = platform::make_invoke_key();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);
}

TEST(BridgeHttpReply, ValueAndErrorText) {
  // A value becomes status 200 with its compact JSON dump, and JSON null gives the body "null".
  platform::detail::SchemeAnswer ok = platform::bridge_answer(nlohmann::json({{"lista", {"a"}}}));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.content_type, "application/json");
  EXPECT_EQ(ok.body, R"({"lista":["a"]})");

  platform::detail::SchemeAnswer null = platform::bridge_answer(nlohmann::json());
  EXPECT_EQ(null.body, "null");

  // Text that is not UTF-8 must not throw on the way out.
  platform::detail::SchemeAnswer odd = platform::bridge_answer(nlohmann::json(std::string("a\xff")));
  EXPECT_EQ(odd.status, 200);

  // An error becomes status 400 with its text as a plain-text body.
  platform::detail::SchemeAnswer err = platform::bridge_answer(platform::fail("Command x not found"));
  EXPECT_EQ(err.status, 400);
  EXPECT_EQ(err.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(err.body, "Command x not found");
}

}  // namespace

namespace {

// The bridge tells a service whether the grant matched the application's own
// page, so that path commands confine only the remote ones.
TEST_F(BridgeTest, ServicesLearnWhetherTheCallerIsTheApplicationsOwnPage) {
  // Both origins hold the same grant for this key. Only the local caller gets "/etc" back; the
  // path service refuses the remote one.
  for (const auto& [origin, expected] :
       {std::pair<std::string, std::string>{LOCAL_ORIGIN, "\"/etc\""},
        std::pair<std::string, std::string>{SERVICE_ORIGIN, "!the path `/etc` is outside the application's folders"}}) {
    BridgeCall call = call_of("service:path|resolve", origin);
    call.body = bytes(R"({"paths":["/etc"]})");
    auto reply = run(std::move(call));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->has_value() ? reply->value().dump() : "!" + reply->error(), expected) << origin;
  }
}

}  // namespace
