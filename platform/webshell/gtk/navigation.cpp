#include "navigation.hpp"

#include <cstdio>
#include <exception>
#include <string_view>

#include "gobject_ref.hpp"
#include "gtk_shell.hpp"

namespace platform::gtk {

namespace {

// A decision held while the hook runs. It is created and dropped on the main
// thread; only `address` and `hook` are read on the pool thread.
struct PendingNavigation {
  GRef<WebKitPolicyDecision> decision;  // answered later (navigation in the frame)
  GRef<WebKitWebView> view;             // loaded later (request for a new window)
  ParsedUrl address;
  NavigationHook hook = nullptr;
};

bool ask_hook(NavigationHook hook, const ParsedUrl& address) {
  try {
    return hook(address);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "webshell: navigation hook failed: %s\n", e.what());
  } catch (...) {
    std::fputs("webshell: navigation hook failed\n", stderr);
  }
  // A hook that could not answer lets nothing through.
  return false;
}

// Runs the hook off the main loop, then `answer(pending, may_load)` on the
// main thread.
void consult(GtkShell& shell, std::shared_ptr<PendingNavigation> pending,
             void (*answer)(PendingNavigation&, bool may_load)) {
  std::weak_ptr<GtkShell> weak = shell.weak_from_this();
  shell.spawn_blocking([weak, pending = std::move(pending), answer]() mutable {
    const bool may_load = ask_hook(pending->hook, pending->address);
    if (auto alive = weak.lock()) {
      alive->main_thread().post([pending = std::move(pending), answer, may_load] { answer(*pending, may_load); });
    }
  });
}

void answer_decision(PendingNavigation& pending, bool may_load) {
  if (may_load) {
    webkit_policy_decision_use(pending.decision.get());
  } else {
    webkit_policy_decision_ignore(pending.decision.get());
  }
  pending.decision.reset();
}

void load_in_same_view(PendingNavigation& pending, bool may_load) {
  // Not allowed: the hook has handed the address to the system already.
  if (may_load && pending.view) {
    webkit_web_view_load_uri(pending.view.get(), pending.address.href.c_str());
  }
  pending.view.reset();
}

std::string request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? std::string(uri) : std::string();
}

// A request for a new window goes through the hook like any navigation; what
// may load replaces the page in the calling web view. A window without an
// address (window.open() with none, or "about:blank") would only blank the
// page, so it is dropped.
void route_new_window(GtkShell& shell, WebKitWebView* view, NavigationHook hook, const std::string& uri) {
  if (uri.empty() || uri.starts_with("about:")) {
    return;
  }
  auto address = url_from_text(uri);
  if (!address) {
    return;
  }
  if (hook == nullptr) {
    webkit_web_view_load_uri(view, address->href.c_str());
    return;
  }
  auto pending = std::make_shared<PendingNavigation>();
  pending->view = GRef<WebKitWebView>::share(view);
  pending->address = std::move(*address);
  pending->hook = hook;
  consult(shell, std::move(pending), &load_in_same_view);
}

gboolean decide(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                const WebWindowSignals& signals) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses (downloads among them) keep the engine's own decision
  }
  auto shell = signals.shell.lock();
  if (!shell) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = request_uri(action);

  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    route_new_window(*shell, view, signals.hook, uri);
    return TRUE;
  }
  auto address = url_from_text(uri);
  if (signals.hook == nullptr || !address) {
    // An address the URL parser refuses is the engine's to load or fail.
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  auto pending = std::make_shared<PendingNavigation>();
  pending->decision = GRef<WebKitPolicyDecision>::share(decision);
  pending->address = std::move(*address);
  pending->hook = signals.hook;
  consult(*shell, std::move(pending), &answer_decision);
  return TRUE;
}

}  // namespace

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer signals) {
  try {
    return decide(view, decision, type, *static_cast<const WebWindowSignals*>(signals));
  } catch (...) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  try {
    const auto& signals = *static_cast<const WebWindowSignals*>(data);
    if (auto shell = signals.shell.lock()) {
      route_new_window(*shell, view, signals.hook, request_uri(action));
    }
  } catch (...) {
    // Nothing opens; the page keeps running.
  }
  return nullptr;
}

}  // namespace platform::gtk
