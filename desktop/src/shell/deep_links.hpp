#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.hpp"
#include "platform/url.hpp"

namespace quandor {

// The service page that a link of the program's scheme names in its first
// "ir" pair; the web application's home page for anything else. Never fails.
[[nodiscard]] platform::ParsedUrl deep_link_target(const platform::ParsedUrl& link);

// The addresses of a deep-link event payload: exactly one JSON array of
// strings, each an absolute URL, with nothing but JSON blanks around it.
// Anything else gives none at all.
[[nodiscard]] std::optional<std::vector<platform::ParsedUrl>> deep_link_payload_urls(std::string_view payload);

// Listener of DEEP_LINK_EVENT: the main window goes to each link's page and is
// focused after each. A malformed payload is dropped whole.
void on_deep_link(const platform::ShellApp& app, std::string_view payload);

// Callback of the single-instance service. Runs on a task thread: it waits
// for the main thread to report the main window's address.
void on_second_instance(platform::ShellApp app, std::vector<std::string> args, std::string cwd);

// Task that opens the seller window; an error of the shell is ignored.
void open_seller_window(platform::ShellApp app);

}  // namespace quandor
