// Placeholder until deep links and the second launch land.
#include "shell/deep_links.hpp"

#include "shell/app_constants.hpp"

namespace quandor {

platform::ParsedUrl deep_link_target(const platform::ParsedUrl& /*link*/) {
  return *platform::url_from_text(service_address(APP_HOME_PATH));
}

void on_deep_link(const platform::ShellApp& /*app*/, std::string_view /*payload*/) {}

void on_second_instance(platform::ShellApp /*app*/, std::vector<std::string> /*args*/, std::string /*cwd*/) {}

void open_seller_window(platform::ShellApp /*app*/) {}

}  // namespace quandor
