// A program that runs the real shell as a single instance with the deep-link
// service, for the second-launch tests. It writes what reaches it, one line
// each, to the file named by QUANDOR_TEST_RECORD:
//   setup <pid>              the setup step ran in this process
//   second <arg>|<arg>... @ <cwd>   a second launch reached it
//   launch <link>|<link>...  the links this process was launched with
//   event <payload>          the deep-link service emitted forwarded links
// QUANDOR_TEST_SETUP_DELAY_MS makes the setup step wait that long before it
// listens, as a slow start of the real program does.
#include <gio/gio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/page_api_scripts.hpp"
#include "platform/shell.hpp"
#include "platform/shell_builder.hpp"

namespace {

void record(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const char* path = std::getenv("QUANDOR_TEST_RECORD");
  std::ofstream out(path != nullptr ? path : "/dev/null", std::ios::app);
  out << line << '\n';
}

void on_second(platform::ShellApp, std::vector<std::string> args, std::string cwd) {
  std::string line = "second ";
  for (std::size_t i = 0; i < args.size(); ++i) {
    line += (i == 0 ? "" : "|") + args[i];
  }
  record(line + " @ " + cwd);
}

platform::Status setup(platform::ShellApp app) {
  g_application_hold(g_application_get_default());  // no window: stay until told to end
  if (const char* delay = std::getenv("QUANDOR_TEST_SETUP_DELAY_MS")) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
  }
  platform::listen_app_event(app, "deep-link://new-url",
                             [](std::string_view payload) { record("event " + std::string(payload)); });
  record("setup " + std::to_string(getpid()));
  if (auto links = platform::startup_deep_links(app); links && *links && !(*links)->empty()) {
    std::string line = "launch ";
    for (std::size_t i = 0; i < (*links)->size(); ++i) {
      line += (i == 0 ? "" : "|") + (**links)[i].href;
    }
    record(line);
  }
  return {};
}

}  // namespace

int main() {
  platform::AppContext context;
  const char* id = std::getenv("QUANDOR_TEST_ID");
  context.settings.identifier = id != nullptr ? id : "com.vorlix.gtktest.instance";
  context.settings.product_name = "Quandor Teste";
  context.package.name = "Quandor Teste";
  context.settings.plugin_settings["deep-link"] = {{"desktop", {{"schemes", {"vorlix-quandor"}}}}};
  platform::ShellBuilder builder = platform::shell_builder();
  platform::register_single_instance(builder, &on_second);
  platform::register_deep_link_service(builder);
  platform::set_setup_step(builder, &setup);
  platform::Result<int> ran = platform::run_shell(std::move(builder), std::move(context));
  if (!ran) {
    std::fprintf(stderr, "instance host: %s\n", ran.error().c_str());
    return 101;
  }
  return *ran;
}
