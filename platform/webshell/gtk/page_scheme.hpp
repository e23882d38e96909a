#pragma once
// The shell's two schemes on the engine's default context: the page scheme
// answered from the asset table, and the command channel.
#include "compat.hpp"

namespace platform::gtk {

class GtkShell;

// Once per process, before the first web view. `shell` outlives every request.
void register_shell_schemes(GtkShell& shell);

void on_page_request(WebKitURISchemeRequest* request, gpointer shell);
void on_channel_request(WebKitURISchemeRequest* request, gpointer shell);

}  // namespace platform::gtk
