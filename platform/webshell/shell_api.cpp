// The seam's free functions: each asks the backend behind the handle.
#include "platform/detail/shell_core.hpp"
#include "platform/shell.hpp"

namespace platform {

Result<ShellWindow> new_shell_window(const ShellApp& app, WindowOptions options) {
  // The label is copied first because `options` is moved into create_window. On success the
  // returned handle is just the app and that label.
  std::string label = options.label;
  if (auto created = app.core().create_window(std::move(options)); !created) {
    return fail(created.error());
  }
  return ShellWindow{app, std::move(label)};
}

std::optional<ShellWindow> find_window(const ShellApp& app, std::string_view label) {
  // A handle is made only for a label the backend reports as an existing window.
  if (!app.core().has_window(label)) {
    return std::nullopt;
  }
  return ShellWindow{app, std::string(label)};
}

Status navigate_window(const ShellWindow& window, const ParsedUrl& url) {
  return window.app.core().navigate(window.label, url);
}

Status focus_window(const ShellWindow& window) { return window.app.core().focus(window.label); }

Status unminimize_window(const ShellWindow& window) { return window.app.core().unminimize(window.label); }

Result<std::string> window_url(const ShellWindow& window) { return window.app.core().current_url(window.label); }

// The returned id is whatever the backend's listen gives back for this handler.
EventId listen_app_event(const ShellApp& app, std::string event, EventHandler handler) {
  return app.core().listen(std::move(event), std::move(handler));
}

void emit_app_event(const ShellApp& app, std::string_view event, std::string_view payload) {
  app.core().emit(event, payload);
}

// The error, the absent value and the list of links are passed through from the backend as they
// are.
Result<std::optional<std::vector<ParsedUrl>>> startup_deep_links(const ShellApp& app) {
  return app.core().launch_links();
}

Result<std::string> app_local_folder(const ShellApp& app) { return app.core().local_data_folder(); }

void start_task(const ShellApp& app, std::function<void()> task) { app.core().spawn_task(std::move(task)); }

namespace detail {

void start_blocking(const ShellApp& app, std::function<void()> job) { app.core().spawn_blocking(std::move(job)); }

// The fixed failure text is followed by ": " and `what` only when `what` is non-empty.
std::string job_failure_text(std::string_view what) {
  std::string text = "a tarefa em segundo plano falhou";
  if (!what.empty()) {
    text += ": ";
    text += what;
  }
  return text;
}

}  // namespace detail
}  // namespace platform
