/*
 * Checks the page scripts the shell injects. Each of the four script texts must be non-empty, and
 * filling it with an invoke key and an optional channel base must remove both placeholders. Each
 * script must also spell the invoke header, the page global, the service key prefixes and the
 * command names exactly as the shell's C++ constants do. The checks are plain text searches: a
 * name counts as used when it appears inside a quoted literal, or directly after `PREFIX + '`.
 */
#include "platform/page_api_scripts.hpp"

#include <gtest/gtest.h>

#include "platform/shell_commands.hpp"
#include "platform/shell_names.hpp"

namespace {

using platform::service_command_key;

struct Script {
  const char* name;
  std::string_view text;
};

// Pairs each script with a label that only appears in failure messages.
std::vector<Script> all_scripts() {
  return {{"core", platform::core_page_api_script()},
          {"deep_link", platform::deep_link_page_api_script()},
          {"opener", platform::opener_page_api_script()},
          {"opener_click", platform::opener_click_script()}};
}

TEST(PageApiScripts, FillingLeavesNoPlaceholder) {
  for (const Script& script : all_scripts()) {
    ASSERT_FALSE(script.text.empty()) << script.name;
    std::string filled = platform::fill_page_script(script.text, "abc123");
    EXPECT_EQ(filled.find(platform::INVOKE_KEY_PLACEHOLDER), std::string::npos) << script.name;
    EXPECT_EQ(filled.find(platform::CHANNEL_BASE_PLACEHOLDER), std::string::npos) << script.name;
  }
  std::string core = platform::fill_page_script(platform::core_page_api_script(), "abc123");
  EXPECT_NE(core.find("'abc123'"), std::string::npos);
  EXPECT_NE(core.find("'webshell-ipc://localhost/'"), std::string::npos);
  // A third argument replaces the default channel base, and the base must then appear quoted in
  // the filled text.
  EXPECT_NE(platform::fill_page_script(platform::opener_click_script(), "k", "http://127.0.0.1:1/ipc/")
                .find("'http://127.0.0.1:1/ipc/'"),
            std::string::npos);
}

// The scripts are JavaScript files of their own; the names they use must be
// the ones the bridge and the access list use.
TEST(PageApiScripts, UseTheShellsNames) {
  const std::string core(platform::core_page_api_script());
  EXPECT_NE(core.find("'" + std::string(platform::INVOKE_KEY_HEADER) + "'"), std::string::npos);
  EXPECT_NE(core.find(std::string(platform::SHELL_PAGE_GLOBAL)), std::string::npos);

  const std::string deep_link(platform::deep_link_page_api_script());
  // An empty command makes service_command_key return just the service's key prefix, which the
  // script must hold as a quoted literal.
  const std::string prefix = service_command_key(platform::DEEP_LINK_SERVICE, "");
  EXPECT_NE(deep_link.find("'" + prefix + "'"), std::string::npos);
  for (std::string_view command : {platform::DEEP_LINK_LAUNCH_LINKS, platform::DEEP_LINK_IS_REGISTERED,
                                   platform::DEEP_LINK_REGISTER, platform::DEEP_LINK_UNREGISTER}) {
    // Searching for "PREFIX + '" ties each command to the script's prefix variable, so a command
    // key written out in full would not pass.
    EXPECT_NE(deep_link.find("PREFIX + '" + std::string(command) + "'"), std::string::npos) << command;
  }
  EXPECT_NE(deep_link.find("'deep-link://new-url'"), std::string::npos);

  const std::string opener(platform::opener_page_api_script());
  EXPECT_NE(opener.find("'" + service_command_key(platform::LINK_OPENER_SERVICE, "") + "'"), std::string::npos);
  for (std::string_view command :
       {platform::OPENER_OPEN_PATH, platform::OPENER_OPEN_URL, platform::OPENER_REVEAL_IN_FOLDER}) {
    EXPECT_NE(opener.find("PREFIX + '" + std::string(command) + "'"), std::string::npos) << command;
  }

  // The modules of the global page object call their areas' commands.
  for (const platform::ShellArea& area : platform::SHELL_AREAS) {
    // Only the opening quote is required, since the area's prefix is followed by a command name
    // inside the same literal.
    EXPECT_NE(core.find("'" + service_command_key(area.service, "")), std::string::npos) << area.service;
  }

  const std::string click(platform::opener_click_script());
  // The click script must hold the full key of the link opener's open-URL command, not only the
  // prefix.
  EXPECT_NE(click.find("'" + service_command_key(platform::LINK_OPENER_SERVICE, platform::OPENER_OPEN_URL) + "'"),
            std::string::npos);
  // The click script sends the invoke header itself, so it must name it just as the core script
  // does.
  EXPECT_NE(click.find("'" + std::string(platform::INVOKE_KEY_HEADER) + "'"), std::string::npos);
}

}  // namespace
