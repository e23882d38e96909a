#include "platform/fake/fake_shell.hpp"

#include "platform/braces.hpp"
#include "platform/deep_link_service.hpp"

#include <mutex>

namespace platform::fake {

namespace {
// Every argument must convert to std::string_view, so fill_braces gets the arguments as a list of
// views.
template <class... A>
std::string fmt(std::string_view templ, const A&... args) {
  return platform::fill_braces(templ, {std::string_view(args)...});
}
}  // namespace

std::shared_ptr<FakeShell> FakeShell::create() { return std::shared_ptr<FakeShell>(new FakeShell()); }

// Up to KEPT_DEEP_LINK_EVENTS deep-link payloads are held while nobody listens; delivering them to
// a later listener becomes a queued task.
FakeShell::FakeShell() {
  events_.keep_unheard(std::string(DEEP_LINK_EVENT_NAME), KEPT_DEEP_LINK_EVENTS,
                       [this](std::function<void()> work) { spawn_task(std::move(work)); });
}

// The handles that the fake gives out do not own it: listeners and tasks hold
// copies, and owning ones would keep the fake alive in a cycle after the test.
ShellApp FakeShell::app() { return ShellApp(std::shared_ptr<detail::ShellCore>(std::shared_ptr<void>(), this)); }

void FakeShell::record(std::string line) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(line));
}

std::vector<std::string> FakeShell::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Returns a copy of the window's record, or nothing for an unknown label.
std::optional<FakeWindow> FakeShell::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) {
    return it->second;
  }
  return std::nullopt;
}

std::size_t FakeShell::listener_count(std::string_view event) const { return events_.listener_count(event); }

void FakeShell::set_current_url(std::string_view label, std::string url) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) {
    it->second.current_url = std::move(url);
  }
}

// Not recorded; an unknown label is ignored.
void FakeShell::close_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) {
    windows_.erase(it);
  }
}

// Not recorded; minimizing also takes away the window's focus.
void FakeShell::minimize(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) {
    it->second.minimized = true;
    it->second.focused = false;
  }
}

Status FakeShell::create_window(WindowOptions options) {
  // The recorded content is the URL's href, or "local:" followed by the page path.
  std::string content = std::holds_alternative<ParsedUrl>(options.content)
                            ? std::get<ParsedUrl>(options.content).href
                            : "local:" + std::get<LocalPage>(options.content).path;
  // Recorded before either failure check, so failed attempts appear in calls too.
  record(fmt("create {} {}", options.label, content));
  // When window_creation_error is set, every creation fails with that message, whatever the label.
  if (window_creation_error) {
    return fail(*window_creation_error);
  }
  std::lock_guard lock(mutex_);
  if (windows_.contains(options.label)) {
    return fail(fmt("a window with the label `{}` already exists", options.label));
  }
  // The label is copied first because options is moved into the new record.
  std::string label = options.label;
  windows_[label] = FakeWindow{std::move(options), content, false, true};
  return {};
}

bool FakeShell::has_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  return windows_.contains(label);
}

Status FakeShell::navigate(std::string_view label, const ParsedUrl& url) {
  record(fmt("navigate {} {}", label, url.href));
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) {
    return fail("window not found");
  }
  it->second.current_url = url.href;
  return {};
}

Status FakeShell::focus(std::string_view label) {
  record(fmt("focus {}", label));
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) {
    return fail("window not found");
  }
  // Focus is cleared on every window first, so at most one window ends up focused.
  for (auto& [name, window] : windows_) {
    window.focused = false;
  }
  it->second.focused = true;
  return {};
}

Status FakeShell::unminimize(std::string_view label) {
  record(fmt("unminimize {}", label));
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) {
    return fail("window not found");
  }
  it->second.minimized = false;
  return {};
}

Result<std::string> FakeShell::current_url(std::string_view label) {
  // The real shell answers from the main thread; asking there would never end.
  if (on_main_thread()) {
    record(fmt("url {} ON MAIN THREAD", label));
    return fail("window_url asked on the main thread");
  }
  record(fmt("url {}", label));
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) {
    return fail("window not found");
  }
  return it->second.current_url;
}

EventId FakeShell::listen(std::string event, EventHandler handler) {
  // Recorded first, then passed to the event bus, which may queue kept deep-link deliveries
  // through spawn_task.
  record(fmt("listen {}", event));
  return events_.listen(std::move(event), std::move(handler));
}

void FakeShell::emit(std::string_view event, std::string_view payload) {
  record(fmt("emit {} {}", event, payload));
  events_.emit(event, payload);
}

Result<std::optional<std::vector<ParsedUrl>>> FakeShell::launch_links() {
  record("launch_links");
  return launch_links_answer;
}

Result<std::string> FakeShell::local_data_folder() { return local_folder_answer; }

// Tasks and blocking jobs share one queue and run in the order they were queued, only when
// run_pending_tasks is called.
void FakeShell::spawn_task(std::function<void()> task) {
  record("task");
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
}

void FakeShell::spawn_blocking(std::function<void()> job) {
  record("blocking_job");
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(job));
}

// One worker for the fake's whole life, as the real shell keeps its pool's
// threads between jobs: a fresh thread per run would make every job pay for
// a thread the program would not have made.
void FakeShell::run_pending_tasks() {
  // Called from inside a job on the worker, waiting would hang, because the worker is the thread
  // that would have to finish; so the queue is drained right here.
  if (std::this_thread::get_id() == worker_.id.load()) {
    drain_queue();  // a job that asks for the queue to be run
    return;
  }
  std::unique_lock lock(worker_.mutex);
  if (!worker_.thread.joinable()) {
    worker_.thread = std::thread([this] { work(); });
  }
  // Each caller raises asked and waits until done reaches its number. The worker sets done to the
  // asked value it read before draining, so with callers 1 and 2 waiting, one drain that read 2
  // releases both.
  const std::uint64_t asked = ++worker_.asked;
  worker_.changed.notify_all();
  worker_.changed.wait(lock, [&] { return worker_.done >= asked; });
}

// The lock is released while a job runs, so a job may queue more work, and that work is run in the
// same drain.
void FakeShell::drain_queue() {
  for (;;) {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        return;
      }
      next = std::move(queue_.front());
      queue_.erase(queue_.begin());
    }
    next();
  }
}

void FakeShell::work() {
  // Stored before anything else, so run_pending_tasks can recognise calls made from this thread.
  worker_.id.store(std::this_thread::get_id());
  std::unique_lock lock(worker_.mutex);
  for (;;) {
    worker_.changed.wait(lock, [&] { return worker_.quitting || worker_.done < worker_.asked; });
    // Once quitting is set the worker stops without draining, so jobs still in the queue never
    // run.
    if (worker_.quitting) {
      return;
    }
    const std::uint64_t asked = worker_.asked;
    lock.unlock();
    drain_queue();
    lock.lock();
    worker_.done = asked;
    worker_.changed.notify_all();
  }
}

// Joining waits for a drain already in progress to finish before the fake's members are destroyed.
FakeShell::~FakeShell() {
  {
    std::lock_guard lock(worker_.mutex);
    worker_.quitting = true;
  }
  worker_.changed.notify_all();
  if (worker_.thread.joinable()) {
    worker_.thread.join();
  }
}

// Returns nothing before the backend has run, when the bridge drops the call, or when no reply was
// sent during dispatch or the queued work.
std::optional<CommandReply> FakeShell::call(BridgeCall call) {
  if (!services_) {
    return std::nullopt;
  }
  std::optional<CommandReply> got;
  // The reply may come from the worker thread, so got is written and read under this mutex.
  std::mutex got_mutex;
  ReplyChannel reply([&](CommandReply r) {
    std::lock_guard lock(got_mutex);
    got = std::move(r);
  });
  BridgeOutcome outcome = services_->bridge->dispatch(app(), std::move(call), reply);
  // Runs the work that dispatch queued, so replies produced by that work are in got before it is
  // read.
  run_pending_tasks();
  std::lock_guard lock(got_mutex);
  if (outcome == BridgeOutcome::dropped) {
    return std::nullopt;
  }
  return got;
}

// Empty until services have been built by FakeBackend::run.
std::vector<std::string> FakeShell::default_scripts() const {
  return services_ ? services_->scripts : std::vector<std::string>{};
}

std::string FakeShell::invoke_key() const { return services_ ? services_->bridge->invoke_key() : std::string(); }

class FakeBackend : public detail::ShellBackend {
 public:
  explicit FakeBackend(std::shared_ptr<FakeShell> shell) : shell_(std::move(shell)) {}
  // Stores the config and context, builds the real services with no task or blocking threads of
  // their own, and runs any setup step; it returns 0 without running an event loop.
  Result<int> run(ShellConfig config, AppContext context) override {
    shell_->config = config;
    shell_->context = context;
    // A raw pointer, so the open_link callback kept by the services does not own the shell that
    // holds those services.
    FakeShell* shell = shell_.get();
    auto services = detail::build_shell_services(config, context,
                                                 detail::ShellServicesOptions{
                                                     .launch_args = shell_->launch_args,
                                                     .open_link =
                                                         [shell](std::string_view target) {
                                                           // Opening a link only records "open <target>" and
                                                           // always succeeds.
                                                           shell->record(fmt("open {}", target));
                                                           return Status{};
                                                         },
                                                     .task_threads = 0,
                                                     .blocking_threads = 0,
                                                     .areas = &shell_->areas,
                                                     .page_states = shell_->page_states,
                                                     .tray_icons = shell_->tray.factory(),
                                                 });
    if (!services) {
      return fail(services.error());
    }
    shell_->services_ = std::move(*services);
    if (config.setup_step) {
      if (auto setup = config.setup_step(shell_->app()); !setup) {
        // The setup step's error is passed on with a prefix naming the step.
        return fail("setup step failed: " + setup.error());
      }
    }
    return 0;
  }

 private:
  std::shared_ptr<FakeShell> shell_;
};

ShellBuilder fake_shell_builder(std::shared_ptr<FakeShell> shell) {
  return ShellBuilder(std::make_unique<FakeBackend>(std::move(shell)));
}

}  // namespace platform::fake
