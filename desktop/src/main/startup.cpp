/*
 * Wires the shell before it runs: the single-instance, deep-link and opener services, the command
 * handler and the setup step are all registered on the builder. Only then is the context built,
 * and run_shell is started. setup_app later opens the main window and sends it to the first launch
 * link.
 */
#include "main/startup.hpp"

#include <cstdio>
#include <string>

#include "commands/command_handler.hpp"
#include "context/app_context.hpp"
#include "platform/process.hpp"
#include "shell/app_constants.hpp"
#include "shell/deep_links.hpp"
#include "shell/window_builder.hpp"

namespace quandor {

platform::Status setup_app(platform::ShellApp app) {
  const std::string home = service_address(APP_HOME_PATH);
  // The main window is opened first, so that find_window below can find it.
  if (auto opened = open_app_window(app, MAIN_WINDOW_LABEL, home); !opened) {
    return opened;
  }
  // Registered before the launch links are read, so that no link falls between.
  platform::listen_app_event(app, std::string(DEEP_LINK_EVENT),
                             [app](std::string_view payload) { on_deep_link(app, payload); });
  auto links = platform::startup_deep_links(app);
  // If the launch links cannot be read, or there are none, start-up still succeeds.
  if (!links || !*links) {
    return {};
  }
  auto main_window = platform::find_window(app, MAIN_WINDOW_LABEL);
  // Only the first launch link is followed.
  if (!main_window || (*links)->empty()) {
    return {};
  }
  (void)platform::navigate_window(*main_window, deep_link_target((*links)->front()));
  return {};
}

int main_body(platform::ShellBuilder builder, ContextBuilder build) {
  platform::ignore_broken_pipe_signal();
  platform::register_single_instance(builder, &on_second_instance);
  platform::register_deep_link_service(builder);
  platform::register_link_opener(builder);
  platform::set_command_handler(builder, &handle_command);
  platform::set_setup_step(builder, &setup_app);
  platform::AppContext context = build_context_or_exit(make_asset_table(), build);
  platform::Result<int> ran = platform::run_shell(std::move(builder), std::move(context));
  // A run failure prints "erro ao iniciar o <DISPLAY_NAME>: <error>" and gives status 101.
  if (!ran) {
    std::string line = "erro ao iniciar o ";
    line += DISPLAY_NAME;
    line += ": ";
    line += ran.error();
    line += '\n';
    std::fputs(line.c_str(), stderr);
    return STARTUP_FAILURE_STATUS;
  }
  return *ran;
}

}  // namespace quandor
