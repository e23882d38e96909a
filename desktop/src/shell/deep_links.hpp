#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"
#include "platform/url.hpp"

namespace quandor {

// The service page that a link of the program's scheme names; never fails.
[[nodiscard]] platform::ParsedUrl deep_link_target(const platform::ParsedUrl& link);
// Listener of DEEP_LINK_EVENT.
void on_deep_link(const platform::ShellApp& app, std::string_view payload);
// Callback of the single-instance service, on a task thread.
void on_second_instance(platform::ShellApp app, std::vector<std::string> args, std::string cwd);
// Task that opens the seller window.
void open_seller_window(platform::ShellApp app);

}  // namespace quandor
