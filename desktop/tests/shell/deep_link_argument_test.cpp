// One rule for "this argument is a deep link": a second launch's argument that
// the second-launch decision counts as a link is exactly one that the
// deep-link service sends out as the event, and no other.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/deep_link_service.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/second_launch_relay.hpp"
#include "shell/app_constants.hpp"
#include "shell/deep_links.hpp"

namespace quandor {
namespace {

struct ArgumentCase {
  const char* name;
  std::string argument;
  bool deep_link;
};

void PrintTo(const ArgumentCase& row, std::ostream* out) { *out << row.name; }

class DeepLinkArgument : public testing::TestWithParam<ArgumentCase> {};

TEST_P(DeepLinkArgument, TheDecisionAndTheEventAgree) {
  const ArgumentCase& row = GetParam();
  auto fake = platform::fake::FakeShell::create();
  platform::WindowOptions options;
  options.label = std::string(MAIN_WINDOW_LABEL);
  options.content = *platform::url_from_text(service_address(APP_HOME_PATH));
  ASSERT_TRUE(fake->create_window(std::move(options)));
  // In the administrator area a launch without a link opens the seller window.
  fake->set_current_url(MAIN_WINDOW_LABEL, service_address("/app/administrador"));
  std::vector<std::string> payloads;
  (void)platform::listen_app_event(fake->app(), std::string(DEEP_LINK_EVENT),
                                   [&payloads](std::string_view payload) { payloads.emplace_back(payload); });

  auto service = std::make_shared<const platform::DeepLinkService>(
      std::vector<std::string>{std::string(DEEP_LINK_SCHEME)}, std::vector<platform::ParsedUrl>{});
  auto relay = platform::second_launch_relay(fake->app(), service, &on_second_instance);
  relay({{"/usr/bin/vorlix-quandor", row.argument}, "/home/loja"});
  fake->run_pending_tasks();

  EXPECT_EQ(platform::is_deep_link_argument(row.argument, DEEP_LINK_SCHEME), row.deep_link);
  EXPECT_EQ(!fake->window(SELLER_WINDOW_LABEL), row.deep_link) << "the decision";
  ASSERT_EQ(payloads.size(), row.deep_link ? 1U : 0U) << "the event";
  if (row.deep_link) {
    auto urls = deep_link_payload_urls(payloads.front());
    ASSERT_TRUE(urls && urls->size() == 1) << payloads.front();
    EXPECT_EQ(urls->front().href, platform::url_from_text(row.argument)->href);
  }
}

INSTANTIATE_TEST_SUITE_P(Arguments, DeepLinkArgument,
                         testing::Values(ArgumentCase{"hierarchical_link", "vorlix-quandor://abrir?ir=/app/pedidos/12",
                                                      true},
                                         ArgumentCase{"opaque_link", "vorlix-quandor:?ir=/app/x", true},
                                         ArgumentCase{"bare_colon", "vorlix-quandor:", true},
                                         // The URL parser lowers these schemes; the rule does not.
                                         ArgumentCase{"scheme_in_capitals", "VORLIX-QUANDOR:?ir=/app/x", false},
                                         ArgumentCase{"scheme_capitalised", "Vorlix-Quandor://abrir?ir=/app/x", false},
                                         // The URL parser drops leading blanks and controls; the rule does not.
                                         ArgumentCase{"leading_blank", " vorlix-quandor:?ir=/app/x", false},
                                         ArgumentCase{"leading_tab", "\tvorlix-quandor:?ir=/app/x", false},
                                         ArgumentCase{"scheme_without_colon", "vorlix-quandor", false},
                                         ArgumentCase{"longer_scheme", "vorlix-quandorx:?ir=/app/x", false},
                                         ArgumentCase{"shorter_scheme", "vorlix-quando:?ir=/app/x", false},
                                         ArgumentCase{"service_address", "https://vorlix.com.br/app/", false},
                                         ArgumentCase{"option", "--vorlix-quandor:x", false}),
                         [](const testing::TestParamInfo<ArgumentCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quandor
