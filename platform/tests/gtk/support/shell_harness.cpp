/*
 * Drives the real shell from a test. run_with_shell stores the scenario in a process-wide slot,
 * builds the shell with the services chosen in the options and runs it with run_scenario as the
 * setup step. That step holds the application and starts the scenario as a task; when the scenario
 * returns or throws, an idle callback quits the application and run_shell returns. The other
 * helpers reach GTK and WebKit from the scenario's thread by posting idle callbacks to the main
 * loop and waiting on a future; toplevel_titled, web_view_of and proxy_all_through must run on the
 * main thread themselves.
 */
#include "shell_harness.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>

#include "platform/page_api_scripts.hpp"
#include "platform/tasks.hpp"

namespace gtk_test {

namespace {

// The setup step is a plain function; the scenario waits here for it.
std::function<void(platform::ShellApp)>& pending_scenario() {
  // There is one slot per process, and a later run_with_shell overwrites it.
  static std::function<void(platform::ShellApp)> scenario;
  return scenario;
}

platform::Status run_scenario(platform::ShellApp app) {
  GApplication* application = g_application_get_default();
  g_application_hold(application);  // windows come and go; the scenario decides the end
  // Running off the main thread lets the scenario block on main-loop work through on_main or
  // evaluate_in without stalling the loop that must serve it.
  platform::start_task(app, [app] {
    try {
      pending_scenario()(app);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "scenario failed: %s\n", e.what());
    }
    // The quit is posted to the main loop as an idle callback because this code runs on the task
    // thread.
    g_idle_add(
        [](gpointer) -> gboolean {
          g_application_quit(g_application_get_default());
          return G_SOURCE_REMOVE;
        },
        nullptr);
  });
  return {};
}

}  // namespace

platform::AppContext test_context() {
  // A runtime folder of this process's own: the instance socket, the icon.
  static std::string runtime = [] {
    // The folder is made once per process, falling back to /tmp if mkdtemp fails. XDG_RUNTIME_DIR
    // is set to it on every call.
    char folder[] = "/tmp/quandor-gui-XXXXXX";
    const char* made = mkdtemp(folder);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  platform::AppContext context;
  context.settings.product_name = "Quandor Teste";
  context.settings.version = "0.0.1";
  // The pid keeps concurrent test processes apart: pid 4321 gives "com.vorlix.gtktest.p4321".
  context.settings.identifier = "com.vorlix.gtktest.p" + std::to_string(getpid());
  context.package.name = context.settings.product_name;
  context.page_api_scripts = platform::PageApiScripts{
      {platform::core_page_api_script(), platform::deep_link_page_api_script(), platform::opener_page_api_script()}};
  return context;
}

platform::Status run_with_shell(HarnessOptions options, std::function<void(platform::ShellApp)> scenario) {
  // The scenario must be stored before run_shell, because the setup step reads the slot.
  pending_scenario() = std::move(scenario);
  platform::ShellBuilder builder = platform::shell_builder();
  if (options.single_instance) {
    platform::register_single_instance(builder, options.second_instance);
  }
  if (options.deep_link_service) {
    platform::register_deep_link_service(builder);
  }
  if (options.link_opener) {
    platform::register_link_opener(builder);
  }
  // Called even when the handler is null.
  platform::set_command_handler(builder, options.command_handler);
  if (options.navigation_parser != nullptr) {
    builder.config().navigation_parser = options.navigation_parser;
  }
  platform::set_setup_step(builder, &run_scenario);
  platform::Result<int> ran = platform::run_shell(std::move(builder), std::move(options.context));
  if (!ran) {
    return platform::fail(ran.error());
  }
  // A nonzero exit becomes a failure such as "the shell ended with status 1".
  if (*ran != 0) {
    return platform::fail("the shell ended with status " + std::to_string(*ran));
  }
  return {};
}

GtkWindow* toplevel_titled(const std::string& title) {
  GListModel* windows = gtk_window_get_toplevels();
  // The first window whose title matches exactly is returned. The reference from
  // g_list_model_get_item is dropped at once, since the list still holds one.
  for (guint i = 0; i < g_list_model_get_n_items(windows); ++i) {
    auto* window = GTK_WINDOW(g_list_model_get_item(windows, i));
    g_object_unref(window);  // the list keeps it
    const char* text = gtk_window_get_title(window);
    if (text != nullptr && title == text) {
      return window;
    }
  }
  return nullptr;
}

GtkWidget* web_view_of(GtkWindow* window) {
  GtkWidget* column = gtk_window_get_child(window);
  // The last child of the window's child is taken as the web view. The result is null when the
  // window has no child.
  return column != nullptr ? gtk_widget_get_last_child(column) : nullptr;
}

void proxy_all_through(int port) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
  const char* const no_exceptions[] = {nullptr};
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy.c_str(), no_exceptions);
  webkit_network_session_set_proxy_settings(webkit_network_session_get_default(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                            settings);
  webkit_network_proxy_settings_free(settings);
}

std::string evaluate_in(const std::string& window_title, const std::string& script) {
  struct Evaluation {
    std::string script;
    std::string title;
    std::promise<std::string> answer;
  };
  // The Evaluation is freed either in the no-window branch or by the unique_ptr in the completion
  // callback.
  auto* evaluation = new Evaluation{script, window_title, {}};
  std::future<std::string> result = evaluation->answer.get_future();
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* evaluation = static_cast<Evaluation*>(data);
        GtkWindow* window = toplevel_titled(evaluation->title);
        GtkWidget* view = window != nullptr ? web_view_of(window) : nullptr;
        if (view == nullptr) {
          evaluation->answer.set_value("error: no such window");
          delete evaluation;
          return G_SOURCE_REMOVE;
        }
        // Wrapping the script as an arrow-function body lets it use return, and JSON.stringify
        // turns the value into text: "return 1+1" answers "2".
        const std::string wrapped = "JSON.stringify((() => { " + evaluation->script + " })())";
        webkit_web_view_evaluate_javascript(
            WEBKIT_WEB_VIEW(view), wrapped.c_str(), static_cast<gssize>(wrapped.size()), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
              std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
              GError* error = nullptr;
              JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
              if (value == nullptr) {
                // Failures are answered as "error: " followed by the engine's message.
                evaluation->answer.set_value(std::string("error: ") + (error != nullptr ? error->message : "?"));
                if (error != nullptr) {
                  g_error_free(error);
                }
                return;
              }
              char* text = jsc_value_to_string(value);
              evaluation->answer.set_value(text != nullptr ? text : "");
              g_free(text);
              g_object_unref(value);
            },
            evaluation);
        return G_SOURCE_REMOVE;
      },
      evaluation, nullptr);
  // Blocks until the main loop answers, so calling this on the main thread would wait forever.
  return result.get();
}

platform::WindowOptions plain_window(std::string label, const std::string& url) {
  platform::WindowOptions options;
  options.label = std::move(label);
  // Dereferences the parsed URL, so the url must parse.
  options.content = *platform::url_from_text(url);
  // Label "a" gives the title "Quandor teste a", which is the name toplevel_titled and evaluate_in
  // look up.
  options.title = "Quandor teste " + options.label;
  options.width = 800;
  options.height = 600;
  return options;
}

}  // namespace gtk_test
