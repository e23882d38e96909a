#pragma once
#include <string>
#include <string_view>

namespace quandor {

// The two scripts that every window runs at the start of each main-frame document.
[[nodiscard]] std::string_view back_button_script();
[[nodiscard]] std::string update_watcher_script(std::string_view version, std::string_view service_host);

}  // namespace quandor
