#pragma once
#include <string>
#include <string_view>

namespace quandor {

// The two scripts that every window runs at the start of each main-frame document.

// Marks the page as running inside the program and adds the back button; the
// fallback address on the service host is written in when the program is built.
[[nodiscard]] std::string_view back_button_script();

// The update watcher, with the version and the service host filled in (each
// escaped for a JavaScript string literal) on every call.
[[nodiscard]] std::string update_watcher_script(std::string_view version, std::string_view service_host);

}  // namespace quandor
