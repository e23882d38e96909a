/*
 * Tests deep_link_target, which maps a link's "ir" query value onto a page of the service, and
 * on_deep_link, which parses an event payload and drives the main window. Target cases show that
 * only the first "ir" pair is read, after percent-decoding, and that its value must be a path with
 * one leading slash and no backslash; anything else falls back to /app/. Payload cases show that a
 * payload must be exactly one JSON array of URL strings; any other shape drops it whole, while
 * each accepted link becomes a navigate then a focus of the main window.
 */
#include "shell/deep_links.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/braces.hpp"
#include "platform/fake/fake_shell.hpp"
#include "shell/app_constants.hpp"

namespace quandor {
namespace {

using platform::fake::FakeShell;

// Substitutes the service host for each "{}" so expected addresses are written without it.
std::string with_host(const std::string& text) { return platform::fill_braces(text, {SERVICE_HOST}); }

struct TargetCase {
  const char* name;
  const char* link;
  const char* page;  // "{}" is the service host
};

// Prints the link so a failing row names its input.
void PrintTo(const TargetCase& row, std::ostream* out) { *out << row.link; }

class DeepLinkTarget : public testing::TestWithParam<TargetCase> {};

// Every result, fallback included, must be https on the service host, whatever scheme and host the
// link itself had.
TEST_P(DeepLinkTarget, NamesAServicePageOrFallsBackToTheHome) {
  auto link = platform::url_from_text(GetParam().link);
  ASSERT_TRUE(link) << link.error();
  platform::ParsedUrl page = deep_link_target(*link);
  EXPECT_EQ(page.href, with_host(GetParam().page));
  EXPECT_EQ(page.scheme, "https");
  EXPECT_EQ(page.host, std::string(SERVICE_HOST));
}

// The value is decoded before the checks, so %2F%2F counts as two slashes and %5C as a backslash;
// decoded ? and # become the page's query and fragment, and + becomes a blank, so "+/app/pedidos"
// no longer starts with a slash. The tab row decodes to a single slash then a tab, which passes;
// the resulting page keeps the service host and has "//evil.example" as its path.
INSTANTIATE_TEST_SUITE_P(
    Links, DeepLinkTarget,
    testing::Values(
        TargetCase{"page", "vorlix-quandor://abrir?ir=/app/pedidos/12", "https://{}/app/pedidos/12"},
        TargetCase{"root", "vorlix-quandor://abrir?ir=/", "https://{}/"},
        TargetCase{"no_pair", "vorlix-quandor://abrir?x=/app/pedidos", "https://{}/app/"},
        TargetCase{"no_query", "vorlix-quandor://abrir", "https://{}/app/"},
        TargetCase{"empty_value", "vorlix-quandor://abrir?ir=", "https://{}/app/"},
        TargetCase{"key_without_value", "vorlix-quandor://abrir?ir", "https://{}/app/"},
        TargetCase{"relative_value", "vorlix-quandor://abrir?ir=app/pedidos", "https://{}/app/"},
        TargetCase{"leading_blank", "vorlix-quandor://abrir?ir=+/app/pedidos", "https://{}/app/"},
        TargetCase{"protocol_relative", "vorlix-quandor://abrir?ir=//evil.example/app/", "https://{}/app/"},
        TargetCase{"protocol_relative_encoded", "vorlix-quandor://abrir?ir=%2F%2Fevil.example/", "https://{}/app/"},
        TargetCase{"protocol_relative_half_encoded", "vorlix-quandor://abrir?ir=/%2Fevil.example/", "https://{}/app/"},
        TargetCase{"backslash_at_start", "vorlix-quandor://abrir?ir=/%5Cevil.example/", "https://{}/app/"},
        TargetCase{"backslash_later", "vorlix-quandor://abrir?ir=/app/a%5Cb", "https://{}/app/"},
        TargetCase{"first_pair_refused", "vorlix-quandor://abrir?ir=app&ir=/app/bom", "https://{}/app/"},
        TargetCase{"first_pair_counts", "vorlix-quandor://abrir?ir=/app/a&ir=/app/b", "https://{}/app/a"},
        TargetCase{"key_in_capitals", "vorlix-quandor://abrir?IR=/app/pedidos", "https://{}/app/"},
        TargetCase{"encoded_key", "vorlix-quandor://abrir?%69r=/app/pedidos", "https://{}/app/pedidos"},
        TargetCase{"encoded_question_mark", "vorlix-quandor://abrir?ir=/app/busca%3Fq%3D1", "https://{}/app/busca?q=1"},
        TargetCase{"encoded_hash", "vorlix-quandor://abrir?ir=/app/x%23parte", "https://{}/app/x#parte"},
        TargetCase{"plus_is_blank", "vorlix-quandor://abrir?ir=/app/a+b", "https://{}/app/a%20b"},
        TargetCase{"at_sign_stays_in_path", "vorlix-quandor://abrir?ir=/@evil.example", "https://{}/@evil.example"},
        TargetCase{"tab_cannot_make_an_authority", "vorlix-quandor://abrir?ir=/%09/evil.example",
                   "https://{}//evil.example"},
        TargetCase{"own_host_and_path_ignored", "https://evil.example/qualquer?ir=/app/x", "https://{}/app/x"}),
    [](const testing::TestParamInfo<TargetCase>& info) { return std::string(info.param.name); });

// A shell with a main window (and, when asked, a seller window).
struct Shell {
  // Each Shell owns a fresh fake, so recorded calls never carry over between tests.
  std::shared_ptr<FakeShell> fake = FakeShell::create();
  // Number of calls recorded once the windows exist; new_calls skips them, so window creation
  // never appears in expectations.
  std::size_t mark = 0;

  // Defaults give only the main window; the no-main-window test passes false and true.
  explicit Shell(bool with_main = true, bool with_seller = false) {
    if (with_main) {
      add_window(MAIN_WINDOW_LABEL, service_address(APP_HOME_PATH));
    }
    if (with_seller) {
      add_window(SELLER_WINDOW_LABEL, service_address(SELLER_PANEL_PATH));
    }
    mark = fake->calls().size();
  }
  void add_window(std::string_view label, const std::string& address) {
    platform::WindowOptions options;
    options.label = std::string(label);
    options.content = *platform::url_from_text(address);
    // ASSERT in a void helper only returns from the helper, so the constructor still runs on and
    // sets mark.
    ASSERT_TRUE(fake->create_window(std::move(options)));
  }
  // The calls made since the shell was set up.
  std::vector<std::string> new_calls() const {
    auto all = fake->calls();
    // Cast because mark is unsigned and iterator arithmetic takes a signed difference.
    return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
  }
};

struct PayloadCase {
  const char* name;
  const char* payload;
  std::vector<std::string> calls;  // "{}" is the service host
};

void PrintTo(const PayloadCase& row, std::ostream* out) { *out << row.payload; }

class DeepLinkEvent : public testing::TestWithParam<PayloadCase> {};

// Expected calls go through with_host and are compared with everything recorded after setup, so
// any extra call fails the row.
TEST_P(DeepLinkEvent, NavigatesThenFocusesPerLinkOrDropsThePayloadWhole) {
  Shell shell;
  on_deep_link(shell.fake->app(), GetParam().payload);
  std::vector<std::string> expected;
  for (const std::string& call : GetParam().calls) {
    expected.push_back(with_host(call));
  }
  EXPECT_EQ(shell.new_calls(), expected);
}

// Two links give two navigate and focus pairs, in payload order.
const std::vector<std::string> kTwoPages = {"navigate main https://{}/app/a", "focus main",
                                            "navigate main https://{}/app/b", "focus main"};
const char* const kTwoLinks = R"(["vorlix-quandor://x?ir=/app/a","vorlix-quandor://x?ir=/app/b"])";

// Only plain JSON blanks around the array are tolerated; a byte order mark, form feed, no-break
// space, comment, trailing text, second array, invalid UTF-8, relative address or any non-string
// element drops the payload with no call at all, even when other elements are good links.
INSTANTIATE_TEST_SUITE_P(
    Payloads, DeepLinkEvent,
    testing::Values(PayloadCase{"two_links", kTwoLinks, kTwoPages},
                    PayloadCase{"json_blanks_around",
                                " \t\r\n[\"vorlix-quandor://x?ir=/app/a\", \"vorlix-quandor://x?ir=/app/b\"]\r\n\t ",
                                kTwoPages},
                    PayloadCase{"refused_page_goes_home",
                                R"(["vorlix-quandor://x?ir=//evil.example"])",
                                {"navigate main https://{}/app/", "focus main"}},
                    PayloadCase{"empty_array", "[]", {}},
                    PayloadCase{"one_bad_address", R"(["vorlix-quandor://x?ir=/app/a","not a url"])", {}},
                    PayloadCase{"relative_address", R"(["/app/a"])", {}},
                    PayloadCase{"number_element", R"(["vorlix-quandor://x?ir=/app/a",1])", {}},
                    PayloadCase{"null_element", R"(["vorlix-quandor://x?ir=/app/a",null])", {}},
                    PayloadCase{"nested_array", R"([["vorlix-quandor://x?ir=/app/a"]])", {}},
                    PayloadCase{"object", R"({"url":"vorlix-quandor://x?ir=/app/a"})", {}},
                    PayloadCase{"string", R"("vorlix-quandor://x?ir=/app/a")", {}},
                    PayloadCase{"text_after_array", R"(["vorlix-quandor://x?ir=/app/a"] x)", {}},
                    PayloadCase{"second_array", R"(["vorlix-quandor://x?ir=/app/a"][])", {}},
                    PayloadCase{"trailing_comma", R"(["vorlix-quandor://x?ir=/app/a",])", {}},
                    PayloadCase{"unclosed", R"(["vorlix-quandor://x?ir=/app/a")", {}},
                    PayloadCase{"comment", R"(/**/["vorlix-quandor://x?ir=/app/a"])", {}},
                    PayloadCase{"byte_order_mark", "\xEF\xBB\xBF[\"vorlix-quandor://x?ir=/app/a\"]", {}},
                    PayloadCase{"form_feed", "\f[\"vorlix-quandor://x?ir=/app/a\"]", {}},
                    PayloadCase{"no_break_space", "\xC2\xA0[\"vorlix-quandor://x?ir=/app/a\"]", {}},
                    PayloadCase{"invalid_utf8_in_string", "[\"vorlix-quandor://x?ir=/app/\xFF\"]", {}},
                    PayloadCase{"empty_text", "", {}}),
    [](const testing::TestParamInfo<PayloadCase>& info) { return std::string(info.param.name); });

// Both links navigate the same window, so the second address is the one left showing.
TEST(DeepLinkEvent, TheLastPageWins) {
  Shell shell;
  on_deep_link(shell.fake->app(), kTwoLinks);
  EXPECT_EQ(shell.fake->window(MAIN_WINDOW_LABEL)->current_url, service_address("/app/b"));
}

// With only the seller window open, the handler makes no call at all, not even on the seller
// window.
TEST(DeepLinkEvent, DoesNothingWithoutTheMainWindow) {
  Shell shell(/*with_main=*/false, /*with_seller=*/true);
  on_deep_link(shell.fake->app(), kTwoLinks);
  EXPECT_TRUE(shell.new_calls().empty());
}

// Focusing leaves a minimised main window minimised.
TEST(DeepLinkEvent, NeverRestoresAMinimisedMainWindow) {
  Shell shell;
  shell.fake->minimize(MAIN_WINDOW_LABEL);
  on_deep_link(shell.fake->app(), R"(["vorlix-quandor://x?ir=/app/a"])");
  EXPECT_TRUE(shell.fake->window(MAIN_WINDOW_LABEL)->minimized);
}

// 200000 levels of nesting: the row passes only if the handler returns without a call and without
// exhausting the stack.
TEST(DeepLinkEvent, DeeplyNestedPayloadIsDroppedWithoutBuildingIt) {
  Shell shell;
  on_deep_link(shell.fake->app(), std::string(200000, '[') + std::string(200000, ']'));
  EXPECT_TRUE(shell.new_calls().empty());
}

}  // namespace
}  // namespace quandor
