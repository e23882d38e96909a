// Placeholder until the page scripts land: both are empty.
#include "shell/page_scripts.hpp"

namespace quandor {

std::string_view back_button_script() { return {}; }

std::string update_watcher_script(std::string_view /*version*/, std::string_view /*service_host*/) { return {}; }

}  // namespace quandor
