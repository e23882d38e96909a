#pragma once
// An in-memory shell for the application's unit tests. It records every call
// in order and lets a test script its answers. Tasks and blocking jobs queue
// up and run, in order, on the fake's one worker thread when the test asks,
// so that code that must not run on the main thread (the test's thread) can
// be checked.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/bridge.hpp"
#include "platform/detail/shell_core.hpp"
#include "platform/detail/shell_services.hpp"
#include "platform/event_bus.hpp"
#include "platform/fake/fake_areas.hpp"
#include "platform/fake/fake_tray.hpp"
#include "platform/shell_builder.hpp"

namespace platform::fake {

struct FakeWindow {
  WindowOptions options;
  std::string current_url;
  bool minimized = false;
  bool focused = false;
};

class FakeShell : public detail::ShellCore, public std::enable_shared_from_this<FakeShell> {
 public:
  static std::shared_ptr<FakeShell> create();
  ~FakeShell() override;
  FakeShell(const FakeShell&) = delete;
  FakeShell& operator=(const FakeShell&) = delete;

  // Script.
  std::optional<std::string> window_creation_error;  // make new_shell_window fail
  Result<std::optional<std::vector<ParsedUrl>>> launch_links_answer = std::optional<std::vector<ParsedUrl>>{};
  Result<std::string> local_folder_answer = std::string("/tmp/fake-app-data");
  std::vector<std::string> launch_args{"fake-program"};  // what the deep-link service reads at run_shell
  void set_current_url(std::string_view label, std::string url);
  void close_window(std::string_view label);
  void minimize(std::string_view label);

  // Record.
  std::vector<std::string> calls() const;  // "create main https://…", "navigate main …", …
  std::optional<FakeWindow> window(std::string_view label) const;
  std::size_t listener_count(std::string_view event) const;
  std::size_t kept_count(std::string_view event) const { return events_.kept_count(event); }
  std::optional<ShellConfig> config;  // what run_shell was given
  std::optional<AppContext> context;
  // The shell's command areas answer from these, and record what they did.
  FakeAreas areas;
  FakeTray tray;  // the status-bar icons the pages made
  std::shared_ptr<PageStates> page_states = std::make_shared<PageStates>();

  // A page's call through the bridge and access gate that run_shell built, as
  // the command channel hands it over; runs the queued tasks, then gives the
  // reply, or none when the call was dropped (or run_shell has not run).
  std::optional<CommandReply> call(BridgeCall call);
  // The scripts every new web view would get, in order.
  std::vector<std::string> default_scripts() const;
  std::string invoke_key() const;  // empty before run_shell

  ShellApp app();
  // Runs queued tasks and jobs (and those they queue) until none is left.
  void run_pending_tasks();
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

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

 private:
  FakeShell();
  void record(std::string line);
  void drain_queue();
  void work();  // the worker's loop

  mutable std::mutex mutex_;
  std::thread::id main_thread_ = std::this_thread::get_id();
  std::vector<std::string> calls_;
  std::map<std::string, FakeWindow, std::less<>> windows_;
  // Deep links that come before the program listens are kept, as in the
  // real shell, and handed over on the task queue.
  EventBus events_;
  std::vector<std::function<void()>> queue_;
  std::optional<detail::ShellServices> services_;
  // The thread that runs the queue, made at the first run; joined on destruction.
  struct Worker {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t asked = 0;  // runs asked for
    std::uint64_t done = 0;   // runs finished
    bool quitting = false;
    std::thread thread;
    std::atomic<std::thread::id> id{};  // the thread's, once it runs
  } worker_;
  friend class FakeBackend;
};

// A builder whose run_shell records the configuration and the context, builds
// the shell's services as the real backend does (the link opener records
// "open <target>" instead of opening), and runs the setup step at once on the
// calling thread, as the shell's event loop would.
[[nodiscard]] ShellBuilder fake_shell_builder(std::shared_ptr<FakeShell> shell);

}  // namespace platform::fake
