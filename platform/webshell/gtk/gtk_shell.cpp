/*
 * Runs the GTK shell in three calls made in order: build(), run_loop(), shutdown(). build()
 * assembles the services, moves the task runtime into tasks_, and may claim the single instance or
 * forward this launch to a running one. run_loop() creates the GtkApplication and runs it; its
 * startup signal registers the page schemes, and its activate signal posts the setup step, the
 * menu and the icon for the loop's first turn. Windows live in a label-keyed table under
 * windows_mutex_; callers on other threads reach the main thread through main_.post or main_.call.
 */
#include "gtk_shell.hpp"

#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app_menu.hpp"
#include "gtk_areas.hpp"
#include "page_scheme.hpp"
#include "platform/own_launch.hpp"
#include "platform/second_launch_relay.hpp"
#include "platform/shell_areas.hpp"
#include "status_notifier.hpp"
#include "web_window.hpp"

namespace platform::gtk {

namespace {

// The setup step's failure ends the process with this status.
constexpr int kSetupFailureStatus = 101;
// Thread counts handed to build_shell_services for the task runtime's two pools; the runtime then
// lives in tasks_.
constexpr std::size_t kTaskThreads = 4;
constexpr std::size_t kBlockingThreads = 64;

// build() claims the single instance only when the config's order lists that step; an empty order
// claims nothing.
bool registered(const ShellConfig& config, ShellConfig::Step step) {
  for (ShellConfig::Step done : config.order) {
    if (done == step) {
      return true;
    }
  }
  return false;
}

// GLib calls plain functions with the shell as user data; every exception stops here so that none
// unwinds through GLib's C frames.
void on_startup_signal(GApplication* /*application*/, gpointer shell) {
  try {
    static_cast<GtkShell*>(shell)->on_startup();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "webshell: start-up failed: %s\n", e.what());
  } catch (...) {
    std::fputs("webshell: start-up failed\n", stderr);
  }
}

void on_activate_signal(GApplication* /*application*/, gpointer shell) {
  try {
    static_cast<GtkShell*>(shell)->on_activate();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "webshell: activation failed: %s\n", e.what());
  } catch (...) {
    std::fputs("webshell: activation failed\n", stderr);
  }
}

// A polite end (SIGTERM, SIGINT, SIGHUP) quits the loop, so the shell cleans
// up: the single-instance socket, the icon folder, the web processes.
gboolean on_end_signal(gpointer application) {
  // G_SOURCE_CONTINUE keeps the source installed, so a repeated signal quits again; run_loop
  // removes the sources itself once the loop returns.
  g_application_quit(G_APPLICATION(application));
  return G_SOURCE_CONTINUE;
}

}  // namespace

// The constructor is private so that every shell is owned by a shared_ptr; weak_from_this in
// posted work and shared_from_this in app() depend on that.
std::shared_ptr<GtkShell> GtkShell::create(ShellConfig config, AppContext context) {
  return std::shared_ptr<GtkShell>(new GtkShell(std::move(config), std::move(context)));
}

GtkShell::GtkShell(ShellConfig config, AppContext context)
    : config_(std::move(config)), context_(std::move(context)), call_segments_(new_channel_call_segments()) {
  // A second launch during this one's start can bring links before the
  // setup step listens for them; they wait, and reach it on the main loop.
  events_.keep_unheard(std::string(DEEP_LINK_EVENT_NAME), KEPT_DEEP_LINK_EVENTS,
                       [this](std::function<void()> work) { main_.post(std::move(work)); });
}

GtkShell::~GtkShell() = default;

// areas_ must exist before the services are built, because the options carry areas_.get().
Result<GtkShell::Built> GtkShell::build() {
  LaunchMessage launch{own_launch_arguments(), own_working_directory()};
  areas_ = std::make_unique<GtkAreas>(*this);
  auto built = detail::build_shell_services(config_, context_,
                                            detail::ShellServicesOptions{
                                                .launch_args = launch.args,
                                                .open_link = {},
                                                .task_threads = kTaskThreads,
                                                .blocking_threads = kBlockingThreads,
                                                .areas = areas_.get(),
                                                .page_states = page_states_,
                                                .tray_icons = status_notifier_factory(),
                                            });
  if (!built) {
    return fail(built.error());
  }
  {
    // spawn_task and spawn_blocking read tasks_ from other threads, so it is set under the same
    // lock.
    std::lock_guard lock(tasks_mutex_);
    tasks_ = std::move(built->tasks);
  }
  // tasks and scripts are moved out of *built before the rest of it moves into services_;
  // services_ keeps them only as moved-from members.
  defaults_.scripts = std::move(built->scripts);
  services_ = std::move(*built);

  if (registered(config_, ShellConfig::Step::single_instance)) {
    SingleInstanceOptions options;
    options.identifier = context_.settings.identifier;
    // The claim either forwards the launch to the running instance, which makes build() return
    // launch_forwarded and the backend end with 0, or yields a listener that stays in
    // single_instance_ until shutdown().
    auto claim = claim_single_instance(options, launch,
                                       second_launch_relay(app(), services_.deep_link, config_.second_instance));
    if (!claim) {
      return fail("single instance: " + claim.error());
    }
    if (std::holds_alternative<LaunchForwarded>(*claim)) {
      return Built::launch_forwarded;
    }
    single_instance_ = std::move(std::get<FirstInstance>(*claim).listener);
  }
  return Built::ready;
}

int GtkShell::run_loop() {
  const std::string& id = context_.settings.identifier;
  // Uniqueness is the single-instance socket's business, not the session bus's.
  const char* app_id = g_application_id_is_valid(id.c_str()) ? id.c_str() : nullptr;
  application_ = GRef<GtkApplication>::adopt(gtk_application_new(app_id, G_APPLICATION_NON_UNIQUE));
  g_signal_connect(application_.get(), "startup", G_CALLBACK(&on_startup_signal), this);
  g_signal_connect(application_.get(), "activate", G_CALLBACK(&on_activate_signal), this);
  std::vector<guint> signal_sources;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    signal_sources.push_back(g_unix_signal_add(signal_number, &on_end_signal, application_.get()));
  }
  const int status = g_application_run(G_APPLICATION(application_.get()), 0, nullptr);
  for (guint source : signal_sources) {
    g_source_remove(source);
  }
  // A failed setup step has set exit_status_ to 101, which takes precedence over the status
  // g_application_run returns.
  return exit_status_ != 0 ? exit_status_ : status;
}

void GtkShell::on_startup() { register_shell_schemes(*this); }

// After the setup step, so the first window's load is on its way meanwhile:
// the menu reaches open windows through the application, and the default
// icon through every window that has none of its own.
void GtkShell::install_menu_and_icon() {
  // An empty package name falls back to the product name; an empty identifier falls back to the
  // icon name "webshell".
  const std::string& name = context_.package.name.empty() ? context_.settings.product_name : context_.package.name;
  install_app_menu(application_.get(), name, context_.settings.version);
  if (context_.default_window_icon) {
    auto icon = std::make_unique<IconFolder>();
    std::string icon_name = context_.settings.identifier.empty() ? "webshell" : context_.settings.identifier;
    // icon_ keeps the folder only when installing succeeded; a failure is only logged, and the
    // windows then get no default icon.
    if (auto installed = icon->install(*context_.default_window_icon, icon_name); !installed) {
      std::fprintf(stderr, "webshell: no window icon: %s\n", installed.error().c_str());
    } else {
      icon_ = std::move(icon);
    }
  }
}

void GtkShell::on_activate() {
  // The setup step runs once, on the loop's first turn; the hold keeps the
  // application alive until then, window or not.
  g_application_hold(G_APPLICATION(application_.get()));
  // The posted work holds only a weak pointer, so a shell that is gone by the time the loop
  // reaches it is left untouched.
  std::weak_ptr<GtkShell> weak = weak_from_this();
  main_.post([weak] {
    if (auto shell = weak.lock()) {
      shell->run_setup_step();
      shell->install_menu_and_icon();
      g_application_release(G_APPLICATION(shell->application_.get()));
    }
  });
}

void GtkShell::run_setup_step() {
  if (config_.setup_step == nullptr) {
    return;
  }
  // Throws from the setup step become a failing Status, so every failure takes the same path
  // below.
  Status done = [&]() -> Status {
    try {
      return config_.setup_step(app());
    } catch (const std::exception& e) {
      return fail(e.what());
    } catch (...) {
      return fail("unknown failure");
    }
  }();
  if (!done) {
    std::string line = "webshell: the setup step failed: " + done.error() + "\n";
    std::fputs(line.c_str(), stderr);
    exit_status_ = kSetupFailureStatus;
    // Quitting ends g_application_run, and run_loop then returns kSetupFailureStatus.
    g_application_quit(G_APPLICATION(application_.get()));
  }
}

void GtkShell::shutdown() {
  single_instance_.reset();
  // Windows are gathered under the lock but closed outside it: close() leads to window_destroyed,
  // which takes windows_mutex_ again, and std::mutex is not recursive.
  std::vector<WebWindow*> open;
  {
    std::lock_guard lock(windows_mutex_);
    for (auto& [label, window] : windows_) {
      open.push_back(window.get());
    }
  }
  for (WebWindow* window : open) {
    window->close();  // GTK calls window_destroyed, which drops it
  }
  // Stopping and draining comes before the runtime is destroyed, so posts from its threads are
  // dropped unrun.
  main_.stop_and_drain();
  std::unique_ptr<TaskRuntime> runtime;
  {
    std::lock_guard lock(tasks_mutex_);
    // The runtime is moved out under the lock and destroyed outside it, so its threads can still
    // call spawn_task while they end; tasks_ is then null and the call does nothing.
    runtime = std::move(tasks_);
  }
  runtime.reset();
  {
    std::lock_guard lock(windows_mutex_);
    windows_.clear();
  }
  application_.reset();
  icon_.reset();
}

Status GtkShell::open_window_here(WindowOptions options) {
  // Before run_loop, or after shutdown() has stopped main_, there is no application to open a
  // window in.
  if (!application_ || main_.stopped()) {
    return fail("the shell is not running");
  }
  {
    std::lock_guard lock(windows_mutex_);
    // Windows are only inserted by this function on the main thread, so a label that is free here
    // is still free at the insert below.
    if (windows_.contains(options.label)) {
      return fail("a window with the label `" + options.label + "` already exists");
    }
  }
  const std::string label = options.label;
  auto window = WebWindow::create(*this, application_.get(), defaults_, std::move(options));
  if (!window) {
    return fail(window.error());
  }
  // The raw pointer is taken before the map owns the window, so present() runs without holding
  // windows_mutex_.
  WebWindow* shown = window->get();
  {
    std::lock_guard lock(windows_mutex_);
    windows_.emplace(label, std::move(*window));
  }
  shown->present();
  return {};
}

Status GtkShell::create_window(WindowOptions options) {
  if (main_.is_current()) {
    return open_window_here(std::move(options));
  }
  try {
    // Off the main thread the caller blocks until the loop answers; once main_ is stopped the
    // request is dropped, its promise breaks, and answer.get() throws, which is caught below.
    return main_.call<Status>([this, options = std::move(options)]() mutable { return open_window_here(options); });
  } catch (...) {
    return fail("the shell has ended");
  }
}

bool GtkShell::has_window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  return windows_.contains(label);
}

// The label is checked now for the caller's error, then looked up again on the main thread,
// because the window may have closed before the work runs.
Status GtkShell::place_for_window(std::string_view label, std::function<void(WebWindow&)> work) {
  if (!has_window(label)) {
    return fail("window not found");
  }
  std::weak_ptr<GtkShell> weak = weak_from_this();
  main_.post([weak, label = std::string(label), work = std::move(work)] {
    auto shell = weak.lock();
    if (!shell) {
      return;
    }
    WebWindow* window = nullptr;
    {
      std::lock_guard lock(shell->windows_mutex_);
      if (auto it = shell->windows_.find(label); it != shell->windows_.end()) {
        window = it->second.get();
      }
    }
    if (window != nullptr) {
      work(*window);  // closed meanwhile: nothing to do
    }
  });
  return {};
}

Status GtkShell::navigate(std::string_view label, const ParsedUrl& url) {
  return place_for_window(label, [uri = url.href](WebWindow& window) { window.load(uri); });
}

Status GtkShell::focus(std::string_view label) {
  return place_for_window(label, [](WebWindow& window) { window.focus(); });
}

Status GtkShell::unminimize(std::string_view label) {
  return place_for_window(label, [](WebWindow& window) { window.unminimize(); });
}

Result<std::string> GtkShell::current_url(std::string_view label) {
  // main_.call would run the lookup at once on the main thread; this method still refuses and
  // answers with an error.
  if (main_.is_current()) {
    // The answer comes from the main thread, which would be waiting for itself.
    return fail("window_url asked on the main thread");
  }
  try {
    return main_.call<Result<std::string>>([this, label = std::string(label)]() -> Result<std::string> {
      std::lock_guard lock(windows_mutex_);
      auto it = windows_.find(label);
      if (it == windows_.end()) {
        return fail("window not found");
      }
      return it->second->current_uri();
    });
  } catch (...) {
    return fail("the shell has ended");
  }
}

EventId GtkShell::listen(std::string event, EventHandler handler) {
  return events_.listen(std::move(event), std::move(handler));
}

void GtkShell::emit(std::string_view event, std::string_view payload) {
  // Listeners in the process hear the event first; every window's page gets it later, as a script
  // evaluated on the main thread.
  events_.emit(event, payload);
  std::weak_ptr<GtkShell> weak = weak_from_this();
  main_.post([weak, script = page_event_script(event, payload)] {
    auto shell = weak.lock();
    if (!shell) {
      return;
    }
    std::lock_guard lock(shell->windows_mutex_);
    for (auto& [label, window] : shell->windows_) {
      window->evaluate(script);
    }
  });
}

Result<std::optional<std::vector<ParsedUrl>>> GtkShell::launch_links() {
  // Without a deep-link service the answer is an empty optional, not an error.
  if (!services_.deep_link) {
    return std::optional<std::vector<ParsedUrl>>();
  }
  return std::optional<std::vector<ParsedUrl>>(services_.deep_link->launch_links());
}

Result<std::string> GtkShell::local_data_folder() {
  // g_get_user_data_dir: $XDG_DATA_HOME, or ~/.local/share without it.
  return detail::app_data_folder(g_get_user_data_dir(), context_.settings.identifier);
}

void GtkShell::spawn_task(std::function<void()> task) {
  std::lock_guard lock(tasks_mutex_);
  // Before build() or after shutdown() there is no runtime, and the task is dropped unrun.
  if (tasks_) {
    tasks_->spawn(std::move(task));
  }
}

void GtkShell::spawn_blocking(std::function<void()> job) {
  std::lock_guard lock(tasks_mutex_);
  if (tasks_) {
    tasks_->spawn_blocking(std::move(job));
  }
}

std::optional<std::string> GtkShell::label_of(WebKitWebView* view) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& [label, window] : windows_) {
    // A linear search over the open windows; nullopt when no window owns the view.
    if (window->view() == view) {
      return label;
    }
  }
  return std::nullopt;
}

void GtkShell::document_replaced(std::string_view label) {
  if (WebWindow* window = window_here(label)) {
    window->restore_menu_bar();
  }
  // The page state is released even when no window has that label.
  page_states_->release(label);
}

std::vector<WebWindow*> GtkShell::windows_here() const {
  std::vector<WebWindow*> out;
  std::lock_guard lock(windows_mutex_);
  for (const auto& [label, window] : windows_) {
    out.push_back(window.get());
  }
  return out;
}

WebWindow* GtkShell::window_here(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it != windows_.end() ? it->second.get() : nullptr;
}

void GtkShell::open_popup(std::string_view opener_label, const ParsedUrl& address) {
  // The cap counts open popups only. Closed ones leave popups_ in window_destroyed, so a slot
  // frees up again.
  if (popups_.size() >= kMaxPopups || !application_ || main_.stopped()) {
    return;
  }
  WindowOptions options;
  {
    std::lock_guard lock(windows_mutex_);
    auto opener = windows_.find(opener_label);
    if (opener == windows_.end()) {
      return;  // closed meanwhile
    }
    options = opener->second->options();
  }
  // A label no window has had in this run, so that nothing granted to
  // another window's label reaches this one's pages.
  do {
    // The counter never goes down, so labels are not reused within a run. For example, if a window
    // "popup-3" was made by create_window and the counter stands at 2, "popup-3" is skipped and
    // "popup-4" is used.
    options.label = "popup-" + std::to_string(++popups_opened_);
  } while (has_window(options.label));
  options.content = address;
  const std::string label = options.label;
  if (Status opened = open_window_here(std::move(options)); !opened) {
    std::fprintf(stderr, "webshell: no new window: %s\n", opened.error().c_str());
    return;
  }
  // Only a popup that actually opened counts toward kMaxPopups, although the failed attempt still
  // used up its number.
  popups_.insert(label);
}

void GtkShell::window_destroyed(std::string_view label) {
  page_states_->release(label);
  call_segments_->drop_window(label);
  if (auto popup = popups_.find(label); popup != popups_.end()) {
    popups_.erase(popup);
  }
  // The window is moved out of the map so that it is destroyed at the end of this function, after
  // windows_mutex_ is released.
  std::unique_ptr<WebWindow> gone;
  {
    std::lock_guard lock(windows_mutex_);
    if (auto it = windows_.find(label); it != windows_.end()) {
      gone = std::move(it->second);
      windows_.erase(it);
    }
  }
}

}  // namespace platform::gtk
