#include "platform/deep_link_service.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/bridge.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/second_launch_relay.hpp"

namespace {

using platform::DeepLinkService;

std::map<std::string, nlohmann::json> settings_with(nlohmann::json schemes) {
  return {{"deep-link", {{"desktop", {{"schemes", std::move(schemes)}}}}}};
}

std::vector<std::string> hrefs(const std::vector<platform::ParsedUrl>& links) {
  std::vector<std::string> out;
  for (const auto& link : links) {
    out.push_back(link.href);
  }
  return out;
}

TEST(DeepLinkService, LaunchLinksAreTheArgumentsOfTheSchemesAfterTheProgramPath) {
  auto service = DeepLinkService::from_settings(
      settings_with({"vorlix-quandor"}),
      {"vorlix-quandor://programa", "vorlix-quandor://abrir?ir=/app/", "https://vorlix.test/", "VORLIX-QUANDOR:?ir=/x",
       "vorlix-quandor", "outro-esquema://a", "vorlix-quandor://[quebrado"});
  ASSERT_TRUE(service.has_value()) << service.error();
  EXPECT_EQ(hrefs(service->launch_links()),
            (std::vector<std::string>{"vorlix-quandor://abrir?ir=/app/", "vorlix-quandor:?ir=/x"}));
}

TEST(DeepLinkService, Settings) {
  auto one_text = DeepLinkService::from_settings(settings_with("Vorlix-Quandor"), {"/p", "vorlix-quandor:a"});
  ASSERT_TRUE(one_text.has_value());
  EXPECT_EQ(one_text->schemes(), std::vector<std::string>{"vorlix-quandor"});
  EXPECT_EQ(one_text->launch_links().size(), 1u);

  auto none = DeepLinkService::from_settings({}, {"/p", "vorlix-quandor:a"});
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->launch_links().empty());

  for (nlohmann::json bad : {nlohmann::json::array({7}), nlohmann::json::array({"1abc"}), nlohmann::json("a b"),
                             nlohmann::json::array({"a:b"})}) {
    EXPECT_FALSE(DeepLinkService::from_settings(settings_with(bad), {"/p"}).has_value()) << bad.dump();
  }
}

TEST(DeepLinkService, PageCommands) {
  auto shell = platform::fake::FakeShell::create();
  DeepLinkService with_links({"vorlix-quandor"}, {*platform::url_from_text("vorlix-quandor://a?ir=/x")});
  DeepLinkService without({"vorlix-quandor"}, {});
  auto answer = [&](const DeepLinkService& service, std::string command, nlohmann::json args) {
    std::optional<platform::CommandReply> got;
    platform::ServiceRequest request{
        command, std::move(args), shell->app(),
        "main",  "main",          platform::ReplyChannel([&](platform::CommandReply r) { got = std::move(r); })};
    const bool known = service.handle(request);
    return std::make_pair(known, got);
  };
  auto [known, links] = answer(with_links, "launch_links", nlohmann::json::object());
  EXPECT_TRUE(known);
  ASSERT_TRUE(links && links->has_value());
  EXPECT_EQ(links->value(), nlohmann::json::array({"vorlix-quandor://a?ir=/x"}));

  auto [known_empty, nothing] = answer(without, "launch_links", nlohmann::json::object());
  ASSERT_TRUE(nothing && nothing->has_value());
  EXPECT_TRUE(nothing->value().is_null());

  for (const char* command : {"is_registered", "register", "unregister"}) {
    auto [known_reg, reply] = answer(without, command, {{"scheme", "vorlix-quandor"}});
    EXPECT_TRUE(known_reg);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->has_value()) << command;
  }
  auto [known_other, unanswered] = answer(without, "set_handler", nlohmann::json::object());
  EXPECT_FALSE(known_other);
  EXPECT_FALSE(unanswered.has_value());
}

// What the relay's two steps did, in order, on which thread.
struct RelayLog {
  std::mutex mutex;
  std::vector<std::string> lines;
  std::shared_ptr<platform::fake::FakeShell> shell;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line) + (shell->on_main_thread() ? " (main)" : ""));
  }
};
RelayLog& relay_log() {
  static RelayLog log;
  return log;
}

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
  relay({{"/usr/bin/vorlix-quandor", "vorlix-quandor://a?ir=/app/1", "vorlix-quandor://b"}, "/home"});
  relay({{"/usr/bin/vorlix-quandor", "sem-link"}, "/tmp"});
  EXPECT_TRUE(relay_log().lines.empty()) << "ran on the listener's thread";
  shell->run_pending_tasks();
  EXPECT_EQ(relay_log().lines,
            (std::vector<std::string>{R"(event ["vorlix-quandor://a?ir=/app/1","vorlix-quandor://b"])",
                                      "second vorlix-quandor://b /home", "second sem-link /tmp"}));
}

TEST(SecondLaunchRelay, WithoutTheDeepLinkServiceOnlyTheCallbackRuns) {
  auto shell = platform::fake::FakeShell::create();
  relay_log().shell = shell;
  relay_log().lines.clear();
  auto relay = platform::second_launch_relay(shell->app(), nullptr, on_second);
  relay({{"/p", "vorlix-quandor://a"}, "/"});
  shell->run_pending_tasks();
  EXPECT_EQ(relay_log().lines, std::vector<std::string>{"second vorlix-quandor://a /"});
  for (const std::string& call : shell->calls()) {
    EXPECT_FALSE(call.starts_with("emit")) << call;
  }
}

}  // namespace
