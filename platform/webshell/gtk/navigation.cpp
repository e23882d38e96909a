#include "navigation.hpp"

#include <cstdio>
#include <exception>
#include <string_view>

#include "gobject_ref.hpp"
#include "gtk_shell.hpp"
#include "platform/detail/navigation_request.hpp"

namespace platform::gtk {

namespace {

// A decision held while the hook runs. It is created and dropped on the main
// thread; only `address` and `hook` are read on the pool thread.
struct PendingNavigation {
  GRef<WebKitPolicyDecision> decision;  // answered later (navigation in the frame)
  std::string opener_label;             // the window that asked for a new one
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

// Runs the hook off the main loop, then `answer(shell, pending, may_load)` on
// the main thread.
void consult(GtkShell& shell, std::shared_ptr<PendingNavigation> pending,
             void (*answer)(GtkShell&, PendingNavigation&, bool may_load)) {
  std::weak_ptr<GtkShell> weak = shell.weak_from_this();
  shell.spawn_blocking([weak, pending = std::move(pending), answer]() mutable {
    const bool may_load = ask_hook(pending->hook, pending->address);
    if (auto alive = weak.lock()) {
      alive->main_thread().post([weak, pending = std::move(pending), answer, may_load] {
        if (auto shell = weak.lock()) {
          answer(*shell, *pending, may_load);
        }
      });
    }
  });
}

void answer_decision(GtkShell& /*shell*/, PendingNavigation& pending, bool may_load) {
  if (may_load) {
    webkit_policy_decision_use(pending.decision.get());
  } else {
    webkit_policy_decision_ignore(pending.decision.get());
  }
  pending.decision.reset();
}

void open_new_window(GtkShell& shell, PendingNavigation& pending, bool may_load) {
  // Not allowed: the hook has handed the address to the system already.
  if (may_load) {
    shell.open_popup(pending.opener_label, pending.address);
  }
}

std::string request_uri(WebKitNavigationAction* action) {
  WebKitURIRequest* request = action != nullptr ? webkit_navigation_action_get_request(action) : nullptr;
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? std::string(uri) : std::string();
}

// A request for a new window goes through the hook like any navigation; what
// may load opens in a new window of the shell, never in one of the engine's
// own, and the calling page stays where it is.
void route_new_window(GtkShell& shell, const WebWindowSignals& signals, const std::string& uri) {
  detail::NavigationStep step = detail::new_window_step(uri, signals.hook != nullptr, signals.parse);
  if (auto* load = std::get_if<detail::LoadWithoutHook>(&step)) {
    shell.open_popup(signals.label, load->address);
    return;
  }
  auto* ask = std::get_if<detail::AskNavigationHook>(&step);
  if (ask == nullptr) {
    return;
  }
  auto pending = std::make_shared<PendingNavigation>();
  pending->opener_label = signals.label;
  pending->address = std::move(ask->address);
  pending->hook = signals.hook;
  consult(shell, std::move(pending), &open_new_window);
}

gboolean decide(WebKitWebView* /*view*/, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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
    route_new_window(*shell, signals, uri);
    return TRUE;
  }
  detail::NavigationStep step = detail::frame_navigation_step(uri, signals.hook != nullptr, signals.parse);
  auto* ask = std::get_if<detail::AskNavigationHook>(&step);
  if (ask == nullptr) {
    if (std::holds_alternative<detail::LoadWithoutHook>(step)) {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }
  auto pending = std::make_shared<PendingNavigation>();
  pending->decision = GRef<WebKitPolicyDecision>::share(decision);
  pending->address = std::move(ask->address);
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

GtkWidget* on_create(WebKitWebView* /*view*/, WebKitNavigationAction* action, gpointer data) {
  try {
    const auto& signals = *static_cast<const WebWindowSignals*>(data);
    if (auto shell = signals.shell.lock()) {
      route_new_window(*shell, signals, request_uri(action));
    }
  } catch (...) {
    // Nothing opens; the page keeps running.
  }
  return nullptr;
}

}  // namespace platform::gtk
