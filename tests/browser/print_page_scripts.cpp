// Writes the two page scripts, exactly as the windows receive them, and the
// windows' user agent into a folder, for the page-script tests in a browser.
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "shell/app_constants.hpp"
#include "shell/page_scripts.hpp"
#include "shell/window_builder.hpp"

namespace {

bool write_file(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: print_page_scripts <folder>\n", stderr);
    return 2;
  }
  const std::string folder = argv[1];
  const bool written = write_file(folder + "/back_button.js", quandor::back_button_script()) &&
                       write_file(folder + "/update_watcher.js",
                                  quandor::update_watcher_script(quandor::APP_VERSION, quandor::SERVICE_HOST)) &&
                       write_file(folder + "/user_agent.txt", quandor::app_user_agent());
  if (!written) {
    std::fputs("print_page_scripts: cannot write into the folder\n", stderr);
    return 1;
  }
  return 0;
}
