#pragma once
// The GTK backend behind ShellApp: the application, its windows and web
// views, the command channel, events and the task runtime. Native objects are
// touched on the main thread only; the label table is shared with the other
// threads under a lock.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "compat.hpp"
#include "gobject_ref.hpp"
#include "main_thread.hpp"
#include "platform/app_context.hpp"
#include "platform/bridge.hpp"
#include "platform/detail/call_segments.hpp"
#include "platform/detail/shell_core.hpp"
#include "platform/detail/shell_services.hpp"
#include "platform/event_bus.hpp"
#include "platform/page_resources.hpp"
#include "platform/shell_builder.hpp"
#include "platform/single_instance.hpp"
#include "platform/tasks.hpp"
#include "window_icon.hpp"

namespace platform::gtk {

class WebWindow;
class GtkAreas;

// What every new web view gets besides the window's own options.
struct WebViewDefaults {
  std::vector<std::string> scripts;  // the services' scripts, then the page API scripts, key filled in
};

class GtkShell final : public detail::ShellCore, public std::enable_shared_from_this<GtkShell> {
 public:
  static std::shared_ptr<GtkShell> create(ShellConfig config, AppContext context);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  enum class Built { ready, launch_forwarded };
  // Services, the invocation key, the bridge and the single instance. A
  // second launch hands its arguments over here and gives launch_forwarded:
  // the process then ends with 0, without a window of its own.
  [[nodiscard]] Result<Built> build();
  // Runs the main loop until the application ends; gives the exit status.
  [[nodiscard]] int run_loop();
  // Closes what is left, on the main thread, after the loop has ended.
  void shutdown();

  // ShellCore
  Status create_window(WindowOptions options) override;
  bool has_window(std::string_view label) override;
  Status navigate(std::string_view label, const ParsedUrl& url) override;
  Status focus(std::string_view label) override;
  Status unminimize(std::string_view label) override;
  Result<std::string> current_url(std::string_view label) override;
  EventId listen(std::string event, EventHandler handler) override;
  void emit(std::string_view event, std::string_view payload) override;
  Result<std::optional<std::vector<ParsedUrl>>> launch_links() override;
  Result<std::string> local_data_folder() override;
  void spawn_task(std::function<void()> task) override;
  void spawn_blocking(std::function<void()> job) override;

  // For the backend's own callbacks (main thread).
  [[nodiscard]] ShellApp app() { return ShellApp(shared_from_this()); }
  [[nodiscard]] const MainThread& main_thread() const { return main_; }
  [[nodiscard]] const AppContext& context() const { return context_; }
  [[nodiscard]] const Bridge& bridge() const { return *services_.bridge; }
  // The channel's calls in segments (thread-safe, shared with the pool's jobs).
  [[nodiscard]] const std::shared_ptr<detail::CallSegments>& call_segments() const { return call_segments_; }
  [[nodiscard]] detail::UrlParser navigation_parser() const { return config_.navigation_parser; }
  [[nodiscard]] std::optional<std::string> label_of(WebKitWebView* view) const;
  void window_destroyed(std::string_view label);
  // A new document committed in the window: the one before released what it held.
  void document_replaced(std::string_view label);
  // The windows and one window by label (main thread; valid until it returns).
  [[nodiscard]] std::vector<WebWindow*> windows_here() const;
  [[nodiscard]] WebWindow* window_here(std::string_view label) const;
  // A page's request for a new window that the hook let through: a window of
  // its own ("popup-1", "popup-2"...), made like the opener's, while fewer
  // than `kMaxPopups` are open; past that the request goes nowhere.
  void open_popup(std::string_view opener_label, const ParsedUrl& address);
  static constexpr std::size_t kMaxPopups = 8;
  void on_startup();
  void on_activate();

 private:
  GtkShell(ShellConfig config, AppContext context);
  Status open_window_here(WindowOptions options);
  // Runs `work` on the main thread with the window, later; the error when the
  // label is unknown now.
  Status place_for_window(std::string_view label, std::function<void(WebWindow&)> work);
  void run_setup_step();
  void install_menu_and_icon();

  MainThread main_;
  ShellConfig config_;
  AppContext context_;
  detail::ShellServices services_;  // the task runtime moved out to tasks_
  WebViewDefaults defaults_;
  EventBus events_;
  std::unique_ptr<GtkAreas> areas_;
  std::shared_ptr<PageStates> page_states_ = std::make_shared<PageStates>();
  std::shared_ptr<detail::CallSegments> call_segments_;

  std::mutex tasks_mutex_;
  std::unique_ptr<TaskRuntime> tasks_;
  std::unique_ptr<SingleInstanceListener> single_instance_;

  GRef<GtkApplication> application_;
  std::unique_ptr<IconFolder> icon_;
  int exit_status_ = 0;

  mutable std::mutex windows_mutex_;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  // Main thread only.
  std::set<std::string, std::less<>> popups_;
  std::uint64_t popups_opened_ = 0;
};

}  // namespace platform::gtk
