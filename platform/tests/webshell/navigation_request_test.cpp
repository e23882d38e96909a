// The first step of every navigation decision: an address the shell's parser
// refuses never loads and asks no one, whatever the engine made of it.
#include "platform/detail/navigation_request.hpp"

#include <gtest/gtest.h>

namespace {

using namespace platform::detail;

// Stand-ins for a parser that reads an address otherwise than the engine.
platform::Result<platform::ParsedUrl> refuses_everything(std::string_view) {
  return platform::fail("refused by the stand-in parser");
}
platform::Result<platform::ParsedUrl> refuses_evil(std::string_view text) {
  if (text.find("evil") != std::string_view::npos) {
    return platform::fail("refused by the stand-in parser");
  }
  return platform::url_from_text(text);
}

enum class Step { refuse, load_without_hook, ask_hook };

Step kind(const NavigationStep& step) {
  if (std::holds_alternative<RefuseNavigation>(step)) return Step::refuse;
  if (std::holds_alternative<LoadWithoutHook>(step)) return Step::load_without_hook;
  return Step::ask_hook;
}

struct Case {
  std::string name;
  std::string uri;
  UrlParser parser;
  bool has_hook;
  Step frame;
  Step new_window;
};

class NavigationRequest : public ::testing::TestWithParam<Case> {};

TEST_P(NavigationRequest, Steps) {
  const Case& c = GetParam();
  NavigationStep frame = frame_navigation_step(c.uri, c.has_hook, c.parser);
  EXPECT_EQ(kind(frame), c.frame);
  EXPECT_EQ(kind(new_window_step(c.uri, c.has_hook, c.parser)), c.new_window);
  if (auto* ask = std::get_if<AskNavigationHook>(&frame)) {
    EXPECT_EQ(ask->address, *platform::url_from_text(c.uri)) << "the hook sees the address as the parser gave it";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, NavigationRequest,
    ::testing::Values(
        Case{"parsed_asks_the_hook", "https://loja.test/x", &platform::url_from_text, true, Step::ask_hook,
             Step::ask_hook},
        Case{"parsed_without_hook_loads", "https://loja.test/x", &platform::url_from_text, false,
             Step::load_without_hook, Step::load_without_hook},
        // The engine accepted these; a parser that disagrees keeps them out,
        // with a hook or without, and hands nothing anywhere.
        Case{"stand_in_refuses_with_hook", "https://loja.evil.test/", &refuses_evil, true, Step::refuse, Step::refuse},
        Case{"stand_in_refuses_without_hook", "https://loja.evil.test/", &refuses_evil, false, Step::refuse,
             Step::refuse},
        Case{"refuses_even_the_kept_schemes", "about:blank", &refuses_everything, true, Step::refuse, Step::refuse},
        Case{"refuses_the_shell_page", "webshell://localhost/", &refuses_everything, false, Step::refuse, Step::refuse},
        // Hosts the engine has let through and our parser refuses.
        Case{"forbidden_code_point", "https://a%25b.evil.test/", &platform::url_from_text, true, Step::refuse,
             Step::refuse},
        Case{"bad_ipv4", "http://1.2.3.4.5/", &platform::url_from_text, true, Step::refuse, Step::refuse},
        Case{"empty", "", &platform::url_from_text, true, Step::refuse, Step::refuse},
        // New windows: nothing for a page without an address.
        Case{"about_blank_frame_asks", "about:blank", &platform::url_from_text, true, Step::ask_hook, Step::refuse},
        Case{"about_srcdoc_without_hook", "about:srcdoc", &platform::url_from_text, false, Step::load_without_hook,
             Step::refuse}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
