#include "platform/deep_link_service.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/bridge.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/second_launch_relay.hpp"

namespace {

using platform::DeepLinkService;

// Wraps a schemes value in the nesting from_settings reads: deep-link, then desktop, then schemes.
std::map<std::string, nlohmann::json> settings_with(nlohmann::json schemes) {
  return {{"deep-link", {{"desktop", {{"schemes", std::move(schemes)}}}}}};
}

// Reduces parsed links to their href text so lists compare as strings.
std::vector<std::string> hrefs(const std::vector<platform::ParsedUrl>& links) {
  std::vector<std::string> out;
  for (const auto& link : links) {
    out.push_back(link.href);
  }
  return out;
}

// The first argument is the program path and is skipped though it matches; of the rest only two
// qualify, kept in argument order, and the one with the broken bracketed host is dropped too.
TEST(DeepLinkService, LaunchLinksAreTheArgumentsOfTheSchemesAfterTheProgramPath) {
  // Only arguments that begin with the scheme's own bytes and ":" count: the
  // capitals and the leading blank would parse, but they are no deep links.
  auto service = DeepLinkService::from_settings(
      settings_with({"vorlix-quandor"}),
      {"vorlix-quandor://programa", "vorlix-quandor://abrir?ir=/app/", "https://vorlix.test/", "VORLIX-QUANDOR:?ir=/x",
       " vorlix-quandor:?ir=/y", "vorlix-quandor", "outro-esquema://a", "vorlix-quandor://[quebrado",
       "vorlix-quandor:?ir=/z"});
  // On failure the error text is printed.
  ASSERT_TRUE(service.has_value()) << service.error();
  EXPECT_EQ(hrefs(service->launch_links()),
            (std::vector<std::string>{"vorlix-quandor://abrir?ir=/app/", "vorlix-quandor:?ir=/z"}));
}

// The argument must start with the scheme exactly, case included, with ":" right after it; a
// longer scheme or a bare scheme fails, and an empty scheme matches nothing, not even ":a".
TEST(DeepLinkService, DeepLinkArgumentRule) {
  EXPECT_TRUE(platform::is_deep_link_argument("vorlix-quandor:", "vorlix-quandor"));
  EXPECT_TRUE(platform::is_deep_link_argument("vorlix-quandor://a", "vorlix-quandor"));
  EXPECT_FALSE(platform::is_deep_link_argument("vorlix-quandor", "vorlix-quandor"));
  EXPECT_FALSE(platform::is_deep_link_argument("VORLIX-QUANDOR:a", "vorlix-quandor"));
  EXPECT_FALSE(platform::is_deep_link_argument("vorlix-quandorx:a", "vorlix-quandor"));
  EXPECT_FALSE(platform::is_deep_link_argument(":a", ""));
}

TEST(DeepLinkService, Settings) {
  // A single string is accepted in place of an array and stored in lower case, so it matches the
  // lowercase argument after the program path "/p".
  auto one_text = DeepLinkService::from_settings(settings_with("Vorlix-Quandor"), {"/p", "vorlix-quandor:a"});
  ASSERT_TRUE(one_text.has_value());
  EXPECT_EQ(one_text->schemes(), std::vector<std::string>{"vorlix-quandor"});
  EXPECT_EQ(one_text->launch_links().size(), 1u);

  // Without deep-link settings there are no schemes, so no argument counts.
  auto none = DeepLinkService::from_settings({}, {"/p", "vorlix-quandor:a"});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->launch_links().empty());

  // A non-text entry, a scheme starting with a digit, one with a blank, and one with a colon each
  // make from_settings fail outright.
  for (nlohmann::json bad : {nlohmann::json::array({7}), nlohmann::json::array({"1abc"}), nlohmann::json("a b"),
                             nlohmann::json::array({"a:b"})}) {
    EXPECT_FALSE(DeepLinkService::from_settings(settings_with(bad), {"/p"}).has_value()) << bad.dump();
  }
}

TEST(DeepLinkService, PageCommands) {
  auto shell = platform::fake::FakeShell::create();
  DeepLinkService with_links({"vorlix-quandor"}, {*platform::url_from_text("vorlix-quandor://a?ir=/x")});
  DeepLinkService without({"vorlix-quandor"}, {});
  // Runs one command and returns whether the service claimed it, plus the reply if one came
  // through the channel.
  auto answer = [&](const DeepLinkService& service, std::string command, nlohmann::json args) {
    std::optional<platform::CommandReply> got;
    platform::ServiceRequest request{
        command, std::move(args), shell->app(),
        "main",  "main",          platform::ReplyChannel([&](platform::CommandReply r) { got = std::move(r); })};
    const bool known = service.handle(request);
    return std::make_pair(known, got);
  };
  // launch_links answers with the hrefs as a JSON array.
  auto [known, links] = answer(with_links, "launch_links", nlohmann::json::object());
  EXPECT_TRUE(known);
  ASSERT_TRUE(links && links->has_value());
  EXPECT_EQ(links->value(), nlohmann::json::array({"vorlix-quandor://a?ir=/x"}));

  // With no launch links the answer is null rather than an empty array.
  auto [known_empty, nothing] = answer(without, "launch_links", nlohmann::json::object());
  ASSERT_TRUE(nothing && nothing->has_value());
  EXPECT_TRUE(nothing->value().is_null());

  // The registration commands are claimed but answered with a failure.
  for (const char* command : {"is_registered", "register", "unregister"}) {
    auto [known_reg, reply] = answer(without, command, {{"scheme", "vorlix-quandor"}});
    EXPECT_TRUE(known_reg);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->has_value()) << command;
  }
  // An unknown command is not claimed and gets no reply.
  auto [known_other, unanswered] = answer(without, "set_handler", nlohmann::json::object());
  EXPECT_FALSE(known_other);
  EXPECT_FALSE(unanswered.has_value());
}

// What the relay's two steps did, in order, on which thread.
struct RelayLog {
  // Every add locks it, since the relay's steps log from whatever thread runs them.
  std::mutex mutex;
  std::vector<std::string> lines;
  // Each test sets this before anything logs; add reads it for the thread mark.
  std::shared_ptr<platform::fake::FakeShell> shell;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    // Lines logged on the main thread get " (main)" appended; the expected lines below carry no
    // such mark.
    lines.push_back(std::move(line) + (shell->on_main_thread() ? " (main)" : ""));
  }
};
// One log shared by the test body, the plain-function callback and the captureless listeners, none
// of which can hold state of their own.
RelayLog& relay_log() {
  static RelayLog log;
  return log;
}

// Records the last argument and the working directory of a second launch.
void on_second(platform::ShellApp, std::vector<std::string> args, std::string cwd) {
  relay_log().add("second " + args.back() + " " + cwd);
}

TEST(SecondLaunchRelay, LinksGoOutAsTheEventBeforeTheCallbackOffTheMainThread) {
  auto shell = platform::fake::FakeShell::create();
  relay_log().shell = shell;
  relay_log().lines.clear();
  (void)platform::listen_app_event(shell->app(), "deep-link://new-url",
                                   [](std::string_view payload) { relay_log().add("event " + std::string(payload)); });
  auto service = std::make_shared<const DeepLinkService>(std::vector<std::string>{"vorlix-quandor"},
                                                         std::vector<platform::ParsedUrl>{});
  auto relay = platform::second_launch_relay(shell->app(), service, on_second);
  // Two links become one event whose payload is a JSON array of both, then the callback.
  relay({{"/usr/bin/vorlix-quandor", "vorlix-quandor://a?ir=/app/1", "vorlix-quandor://b"}, "/home"});
  // No argument here qualifies, so no event is emitted, yet the callback still runs.
  relay({{"/usr/bin/vorlix-quandor", "sem-link", "VORLIX-QUANDOR://c"}, "/tmp"});
  // The second-launch decision counts the program path too, and so does the relay.
  relay({{"vorlix-quandor:?ir=/app/2"}, "/"});
  // The relay only posts work; nothing runs until the shell's pending tasks do.
  EXPECT_TRUE(relay_log().lines.empty()) << "ran on the listener's thread";
  shell->run_pending_tasks();
  // For each launch the event comes before the callback, and launches keep their order.
  EXPECT_EQ(relay_log().lines,
            (std::vector<std::string>{R"(event ["vorlix-quandor://a?ir=/app/1","vorlix-quandor://b"])",
                                      "second vorlix-quandor://b /home", "second VORLIX-QUANDOR://c /tmp",
                                      R"(event ["vorlix-quandor:?ir=/app/2"])", "second vorlix-quandor:?ir=/app/2 /"}));
}

TEST(SecondLaunchRelay, WithoutTheDeepLinkServiceOnlyTheCallbackRuns) {
  auto shell = platform::fake::FakeShell::create();
  relay_log().shell = shell;
  relay_log().lines.clear();
  // With a null service no links are picked out, so no event is emitted.
  auto relay = platform::second_launch_relay(shell->app(), nullptr, on_second);
  relay({{"/p", "vorlix-quandor://a"}, "/"});
  shell->run_pending_tasks();
  EXPECT_EQ(relay_log().lines, std::vector<std::string>{"second vorlix-quandor://a /"});
  // The fake shell records the calls made on it; none may be an emit.
  for (const std::string& call : shell->calls()) {
    EXPECT_FALSE(call.starts_with("emit")) << call;
  }
}

// A second launch while the first is still starting: its links wait until the
// program listens, then arrive in order, on a task, after the listen call.
TEST(SecondLaunchRelay, LinksBeforeTheListenerAreKeptAndDeliveredInOrder) {
  auto shell = platform::fake::FakeShell::create();
  relay_log().shell = shell;
  relay_log().lines.clear();
  auto service = std::make_shared<const DeepLinkService>(std::vector<std::string>{"vorlix-quandor"},
                                                         std::vector<platform::ParsedUrl>{});
  auto relay = platform::second_launch_relay(shell->app(), service, on_second);
  // No listener yet, so these events are kept while the callbacks still run.
  relay({{"/p", "vorlix-quandor:?ir=/app/1"}, "/"});
  relay({{"/p", "vorlix-quandor:?ir=/app/2"}, "/"});
  shell->run_pending_tasks();
  // Both events wait on the bus.
  EXPECT_EQ(shell->kept_count("deep-link://new-url"), 2u);
  (void)platform::listen_app_event(shell->app(), "deep-link://new-url",
                                   [](std::string_view payload) { relay_log().add("event " + std::string(payload)); });
  // Launched after listen while the kept events still wait, so its event queues behind them.
  relay({{"/p", "vorlix-quandor:?ir=/app/3"}, "/"});
  shell->run_pending_tasks();
  // The callbacks for 1 and 2 ran at the first task run, before anyone listened; the kept events
  // then arrive ahead of launch 3's event, which still precedes its callback.
  EXPECT_EQ(relay_log().lines, (std::vector<std::string>{
                                   "second vorlix-quandor:?ir=/app/1 /", "second vorlix-quandor:?ir=/app/2 /",
                                   R"(event ["vorlix-quandor:?ir=/app/1"])", R"(event ["vorlix-quandor:?ir=/app/2"])",
                                   R"(event ["vorlix-quandor:?ir=/app/3"])", "second vorlix-quandor:?ir=/app/3 /"}));
}

TEST(SecondLaunchRelay, AtMostSixtyFourLaunchesWaitAndTheOldestGo) {
  auto shell = platform::fake::FakeShell::create();
  // 70 events with no listener, six more than the bound.
  for (int i = 0; i < 70; ++i) {
    platform::emit_app_event(shell->app(), "deep-link://new-url", "[\"vorlix-quandor:" + std::to_string(i) + "\"]");
  }
  // Only the newest KEPT_DEEP_LINK_EVENTS are held.
  EXPECT_EQ(shell->kept_count("deep-link://new-url"), platform::KEPT_DEEP_LINK_EVENTS);
  std::vector<std::string> seen;
  (void)platform::listen_app_event(shell->app(), "deep-link://new-url",
                                   [&seen](std::string_view payload) { seen.emplace_back(payload); });
  shell->run_pending_tasks();
  // The oldest six, 0 to 5, were dropped, so delivery starts at 6 and ends at 69.
  ASSERT_EQ(seen.size(), 64u);
  EXPECT_EQ(seen.front(), R"(["vorlix-quandor:6"])");
  EXPECT_EQ(seen.back(), R"(["vorlix-quandor:69"])");
}

}  // namespace
