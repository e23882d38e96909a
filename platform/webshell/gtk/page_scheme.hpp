#pragma once
// The shell's two schemes on the engine's default context: the page scheme
// answered from the asset table, and the command channel.
#include <memory>

#include "compat.hpp"
#include "platform/detail/call_segments.hpp"

namespace platform::gtk {

class GtkShell;

// Once per process, before the first web view. `shell` outlives every request.
void register_shell_schemes(GtkShell& shell);

void on_page_request(WebKitURISchemeRequest* request, gpointer shell);
void on_channel_request(WebKitURISchemeRequest* request, gpointer shell);
// The calls in segments that one shell's channel is joining.
std::shared_ptr<detail::CallSegments> new_channel_call_segments();

}  // namespace platform::gtk
