#include <algorithm>
#include <string>
#include <vector>

#include "platform/deep_link_service.hpp"
#include "shell/app_constants.hpp"
#include "shell/deep_links.hpp"
#include "shell/navigation_policy.hpp"
#include "shell/window_builder.hpp"

namespace quandor {

namespace {

// Every argument counts, the program path included; the deep-link service
// forwards links by the same rule.
bool has_deep_link_argument(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& arg) { return platform::is_deep_link_argument(arg, DEEP_LINK_SCHEME); });
}

// Waits for the main thread's answer, so never on the main thread itself.
bool main_window_in_admin_area(const platform::ShellWindow& main_window) {
  auto text = platform::window_url(main_window);
  if (!text) {
    return false;
  }
  auto url = platform::url_from_text(*text);
  return url && is_service_host(*url) && url->path.starts_with(ADMIN_PATH_PREFIX);
}

void bring_forward(const platform::ShellWindow& window) {
  (void)platform::unminimize_window(window);
  (void)platform::focus_window(window);
}

void bring_main_window_forward(const platform::ShellApp& app) {
  if (auto main_window = platform::find_window(app, MAIN_WINDOW_LABEL)) {
    bring_forward(*main_window);
  }
}

}  // namespace

void on_second_instance(platform::ShellApp app, std::vector<std::string> args, std::string /*cwd*/) {
  if (has_deep_link_argument(args)) {
    bring_main_window_forward(app);
    return;
  }
  auto main_window = platform::find_window(app, MAIN_WINDOW_LABEL);
  if (!main_window || !main_window_in_admin_area(*main_window)) {
    bring_main_window_forward(app);
    return;
  }
  if (auto seller_window = platform::find_window(app, SELLER_WINDOW_LABEL)) {
    bring_forward(*seller_window);
    return;
  }
  platform::start_task(app, [app] { open_seller_window(app); });
}

void open_seller_window(platform::ShellApp app) {
  // A refusal of the shell (a seller window that appeared meanwhile) is ignored.
  (void)open_app_window(app, SELLER_WINDOW_LABEL, service_address(SELLER_PANEL_PATH));
}

}  // namespace quandor
