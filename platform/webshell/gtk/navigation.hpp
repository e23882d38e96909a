#pragma once
// The navigation hook on the engine's policy decisions. The hook may wait a
// long time (the system opener waits for the program it starts), so it runs
// on the blocking pool while the decision is held, and the answer goes back
// to the main thread; the windows stay live meanwhile.
#include <memory>
#include <string>

#include "compat.hpp"
#include "platform/detail/navigation_request.hpp"
#include "platform/shell.hpp"

namespace platform::gtk {

class GtkShell;

// What the signal handlers of one web view need; owned by its WebWindow.
struct WebWindowSignals {
  std::weak_ptr<GtkShell> shell;
  NavigationHook hook = nullptr;
  detail::UrlParser parse = &url_from_text;
  std::string label;
};

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer signals);
// Requests for a new window never make one of the engine's: the address goes
// through the hook and, when it may load, opens in a new window of the shell
// (GtkShell::open_popup).
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer signals);

}  // namespace platform::gtk
