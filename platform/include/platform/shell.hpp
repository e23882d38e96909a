#pragma once
// The window shell as the application sees it: windows found by label, events,
// the deep-link service, tasks and paths. Values cross this seam, never GTK types.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.hpp"
#include "platform/url.hpp"

namespace platform {

namespace detail {
class ShellCore;
}

// The shell's handle to the running application; cheap to copy.
class ShellApp {
 public:
  explicit ShellApp(std::shared_ptr<detail::ShellCore> core) : core_(std::move(core)) {}
  detail::ShellCore& core() const { return *core_; }

 private:
  std::shared_ptr<detail::ShellCore> core_;
};

// A window, found by label at the moment of use.
struct ShellWindow {
  ShellApp app;
  std::string label;
};

struct InitScript {
  std::string source;
  bool main_frame_only = true;
};

// The application's own page, served under the shell's page scheme.
struct LocalPage {
  std::string path;  // "index.html"
  bool operator==(const LocalPage&) const = default;
};
using WindowContent = std::variant<ParsedUrl, LocalPage>;

// Answers true to let a navigation load, false to cancel it.
using NavigationHook = bool (*)(const ParsedUrl& url);

struct WindowOptions {
  std::string label;
  WindowContent content;
  std::string title;
  double width = 800.0;
  double height = 600.0;
  double min_width = 0.0;
  double min_height = 0.0;
  NavigationHook navigation_hook = nullptr;
  std::string user_agent;
  std::vector<InitScript> init_scripts;
};

using EventId = std::uint64_t;
using EventHandler = std::function<void(std::string_view payload)>;

// Creates and shows a window (on the main thread, whatever thread asks).
[[nodiscard]] Result<ShellWindow> new_shell_window(const ShellApp& app, WindowOptions options);
[[nodiscard]] std::optional<ShellWindow> find_window(const ShellApp& app, std::string_view label);
// Placed for the main thread, in the order asked; not waited for.
[[nodiscard]] Status navigate_window(const ShellWindow& window, const ParsedUrl& url);
[[nodiscard]] Status focus_window(const ShellWindow& window);
[[nodiscard]] Status unminimize_window(const ShellWindow& window);
// Answered by the main thread; the caller waits. Never call it on the main thread.
[[nodiscard]] Result<std::string> window_url(const ShellWindow& window);

EventId listen_app_event(const ShellApp& app, std::string event, EventHandler handler);
void emit_app_event(const ShellApp& app, std::string_view event, std::string_view payload);

// The links the application was launched with: a list, none, or an error.
[[nodiscard]] Result<std::optional<std::vector<ParsedUrl>>> startup_deep_links(const ShellApp& app);

// The application's local data folder (named by the bundle identifier).
[[nodiscard]] Result<std::string> app_local_folder(const ShellApp& app);

// Runs `task` on a task thread of the runtime.
void start_task(const ShellApp& app, std::function<void()> task);

namespace detail {
void start_blocking(const ShellApp& app, std::function<void()> job);
std::string job_failure_text(std::string_view what);
}  // namespace detail

// Runs `job` on the blocking pool, then `then` with its result on a task
// thread; nothing holds a task thread while the job runs. A job that throws
// ends without a result: `then` gets the runtime's description instead.
template <class T>
void start_blocking_job(const ShellApp& app, std::function<T()> job, std::function<void(Result<T>)> then) {
  detail::start_blocking(app, [app, job = std::move(job), then = std::move(then)]() mutable {
    Result<T> result = [&]() -> Result<T> {
      try {
        return job();
      } catch (const std::exception& e) {
        return fail(detail::job_failure_text(e.what()));
      } catch (...) {
        return fail(detail::job_failure_text(""));
      }
    }();
    start_task(app, [then = std::move(then), result = std::move(result)]() mutable { then(std::move(result)); });
  });
}

}  // namespace platform
