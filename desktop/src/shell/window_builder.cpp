/*
 * Builds and shows application windows. Each gets a title from the display name and version, plus
 * a suffix for the seller label. Each also gets a user agent that adds the product and client
 * tokens and the version to a fixed browser string, the shared navigation hook, and the two
 * start-up scripts. An address that does not parse opens the bundled local page instead.
 */
#include "shell/window_builder.hpp"

#include "shell/app_constants.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/page_scripts.hpp"

namespace quandor {

namespace {
// The product token and the client token travel together in the user agent.
std::string product_and_client_token() {
  std::string tokens(PRODUCT_TOKEN);
  tokens += ' ';
  tokens += CLIENT_TOKEN;
  return tokens;
}
}  // namespace

std::string window_title(std::string_view label) {
  std::string title(DISPLAY_NAME);
  title += ' ';
  title += APP_VERSION;
  if (label == SELLER_WINDOW_LABEL) {
    // Only the seller label gets a suffix; every other label, the main one included, gets the
    // plain title.
    title += " \u2014 painel do vendedor";
  }
  return title;
}

std::string app_user_agent() {
  std::string agent(SAFARI_USER_AGENT);
  agent += ' ';
  agent += product_and_client_token();
  agent += " v";
  agent += APP_VERSION;
  return agent;
}

platform::Status open_app_window(const platform::ShellApp& app, std::string_view label, std::string_view address) {
  platform::WindowOptions options;
  options.label = std::string(label);
  if (auto url = platform::url_from_text(address)) {
    options.content = std::move(*url);
  } else {
    options.content = platform::LocalPage{std::string(LOCAL_PAGE)};
  }
  options.title = window_title(label);
  options.width = WINDOW_WIDTH;
  options.height = WINDOW_HEIGHT;
  options.min_width = MIN_WINDOW_WIDTH;
  options.min_height = MIN_WINDOW_HEIGHT;
  // A plain function pointer, so every window built here hands off through the system opener and
  // never through a test opener.
  options.navigation_hook = &navigation_policy;
  options.user_agent = app_user_agent();
  // The back-button script is pushed before the update watcher, so it is registered first.
  options.init_scripts.push_back({std::string(back_button_script()), true});
  options.init_scripts.push_back({update_watcher_script(APP_VERSION, SERVICE_HOST), true});
  // A failure to create the window is passed on as an error status; success returns an empty
  // Status.
  if (auto window = platform::new_shell_window(app, std::move(options)); !window) {
    return platform::fail(window.error());
  }
  return {};
}

}  // namespace quandor
