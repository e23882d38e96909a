#pragma once
// The shell's standard application menu, named with the package's name:
// About, Hide and Quit (Ctrl+Q), and a Window menu with Minimize and Close
// Window (Ctrl+W).
#include <string_view>

#include "compat.hpp"

namespace platform::gtk {

void install_app_menu(GtkApplication* application, std::string_view app_name, std::string_view version);
// A menu bar for one window, from the installed menu; none before install.
[[nodiscard]] GtkWidget* app_menu_bar(GtkApplication* application);

}  // namespace platform::gtk
