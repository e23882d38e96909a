#pragma once
// Runs the real GTK shell in a test program. The scenario runs on a task
// thread once the setup step has run; when it returns, the application quits.
// A process runs the shell once (the engine's schemes are registered once).
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "platform/app_context.hpp"
#include "platform/shell.hpp"
#include "platform/shell_builder.hpp"

namespace gtk_test {

struct HarnessOptions {
  platform::AppContext context;
  platform::CommandHandler command_handler = nullptr;
  bool link_opener = false;
  bool deep_link_service = false;
  bool single_instance = false;
  platform::SecondInstanceCallback second_instance = nullptr;
  // A stand-in for the shell's URL parser in navigation decisions; none: the shell's.
  platform::detail::UrlParser navigation_parser = nullptr;
};

// A context with this process's own identifier and the shell's page API
// scripts; no access grants.
[[nodiscard]] platform::AppContext test_context();

// The status of run_shell: empty on success, else its error.
[[nodiscard]] platform::Status run_with_shell(HarnessOptions options, std::function<void(platform::ShellApp)> scenario);

// Runs `work` on the main thread and waits for it.
template <class T>
T on_main(std::function<T()> work) {
  struct Call {
    std::function<T()> work;
    std::promise<T> answer;
  };
  auto* call = new Call{std::move(work), {}};
  std::future<T> result = call->answer.get_future();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        call->answer.set_value(call->work());
        return G_SOURCE_REMOVE;
      },
      call, nullptr);
  return result.get();
}

// The toplevel window with this title, or none (main thread).
[[nodiscard]] GtkWindow* toplevel_titled(const std::string& title);
// The web view inside one of the shell's windows (main thread).
[[nodiscard]] GtkWidget* web_view_of(GtkWindow* window);

// Sends every request of the engine's web views through the server, as a
// proxy, so that pages may name any host (call on the main thread, before
// the first load).
void proxy_all_through(int port);

// Runs `script` in the window's page and gives its value as JSON text, or
// "error: ..." (from any thread but the main one).
[[nodiscard]] std::string evaluate_in(const std::string& window_title, const std::string& script);

// A window of the given label on a page, with no hook and no scripts.
[[nodiscard]] platform::WindowOptions plain_window(std::string label, const std::string& url);

}  // namespace gtk_test
