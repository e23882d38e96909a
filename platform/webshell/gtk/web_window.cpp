#include "web_window.hpp"

#include <cmath>
#include <string_view>

#include "app_menu.hpp"
#include "gtk_shell.hpp"
#include "navigation.hpp"
#include "platform/shell_names.hpp"

namespace platform::gtk {

namespace {

// A header field value: visible ASCII, blanks and tabs inside, no control
// characters and no blank at either end. The engine refuses anything else.
bool header_value_ok(std::string_view value) {
  if (value.empty() || value.front() == ' ' || value.front() == '\t' || value.back() == ' ' || value.back() == '\t') {
    return false;
  }
  for (char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) {
      return false;
    }
  }
  return true;
}

int logical_px(double value) { return value > 0 ? static_cast<int>(std::lround(value)) : -1; }

void on_destroy(GtkWidget* /*window*/, gpointer data) {
  auto* signals = static_cast<WebWindowSignals*>(data);
  try {
    if (auto shell = signals->shell.lock()) {
      shell->window_destroyed(signals->label);
    }
  } catch (...) {
    // The label stays until the shell ends; nothing else depends on it.
  }
}

void on_load_changed(WebKitWebView* /*view*/, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) {
    return;
  }
  auto* signals = static_cast<WebWindowSignals*>(data);
  try {
    if (auto shell = signals->shell.lock()) {
      shell->document_replaced(signals->label);
    }
  } catch (...) {
    // What the document held goes with the window at the latest.
  }
}

void on_popover_closed(GtkPopover* popover, gpointer /*data*/) {
  // Unparented later: the menu's action may still be running now.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer widget) -> gboolean {
        if (gtk_widget_get_parent(GTK_WIDGET(widget)) != nullptr && !gtk_widget_get_visible(GTK_WIDGET(widget))) {
          gtk_widget_unparent(GTK_WIDGET(widget));
        }
        return G_SOURCE_REMOVE;
      },
      g_object_ref(popover), g_object_unref);
}

void add_script(WebKitUserContentManager* manager, const std::string& source, bool top_frame_only) {
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), top_frame_only ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

}  // namespace

std::string content_uri(const WindowContent& content) {
  if (const auto* url = std::get_if<ParsedUrl>(&content)) {
    return url->href;
  }
  std::string origin(SHELL_PAGE_SCHEME);
  origin += "://localhost";
  // The page's path under the shell's own origin, encoded by the URL parser.
  // A path that would leave that origin, or carry a query or a fragment,
  // falls back to the bare origin, which the asset server maps to the
  // local page.
  std::string_view path = std::get<LocalPage>(content).path;
  while (path.starts_with('/')) {
    path.remove_prefix(1);
  }
  auto base = url_from_text(origin + "/");
  if (!base) {
    return origin;
  }
  auto page = url_from_text("./" + std::string(path), *base);
  if (!page || page->scheme != SHELL_PAGE_SCHEME || page->host != "localhost" || page->port || page->query ||
      page->fragment) {
    return origin;
  }
  return page->href;
}

Result<std::unique_ptr<WebWindow>> WebWindow::create(GtkShell& shell, GtkApplication* application,
                                                     const WebViewDefaults& defaults, WindowOptions options) {
  std::unique_ptr<WebWindow> window(new WebWindow(options));

  auto manager = GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  for (const std::string& script : defaults.scripts) {
    add_script(manager.get(), script, true);
  }
  for (const InitScript& script : options.init_scripts) {
    add_script(manager.get(), script.source, script.main_frame_only);
  }

  // No network session given: the engine's default one, so every window
  // shares one website data store.
  GObject* view =
      static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager.get(), nullptr));
  window->view_ = GRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
  WebKitWebView* web_view = window->view_.get();

  // Measured under software rendering: accelerated compositing roughly
  // doubles the memory of a window and does not start it faster.
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(web_view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (!options.user_agent.empty()) {
    if (!header_value_ok(options.user_agent)) {
      return fail("the user agent `" + options.user_agent + "` is no valid header value");
    }
    WebKitSettings* settings = webkit_web_view_get_settings(web_view);
    webkit_settings_set_user_agent(settings, options.user_agent.c_str());
    // The engine keeps its old agent without a word when the text breaks the
    // header grammar; a window must not go out with an agent it did not ask for.
    const char* kept = webkit_settings_get_user_agent(settings);
    if (kept == nullptr || options.user_agent != kept) {
      return fail("the engine refused the user agent `" + options.user_agent + "`");
    }
  }
  gtk_widget_set_size_request(GTK_WIDGET(web_view), logical_px(options.min_width), logical_px(options.min_height));
  gtk_widget_set_hexpand(GTK_WIDGET(web_view), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(web_view), TRUE);

  GtkWidget* native = gtk_application_window_new(application);
  window->window_ = GTK_WINDOW(native);
  gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(native), FALSE);
  gtk_window_set_title(GTK_WINDOW(native), options.title.c_str());

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* menu_bar = app_menu_bar(application);
  if (menu_bar != nullptr) {
    gtk_box_append(GTK_BOX(column), menu_bar);
  }
  gtk_box_append(GTK_BOX(column), GTK_WIDGET(web_view));
  gtk_window_set_child(GTK_WINDOW(native), column);
  window->application_ = application;
  window->column_ = column;
  window->menu_bar_ = menu_bar;

  // The sizes are the web view's; the menu bar comes on top of them.
  int bar_height = 0;
  if (menu_bar != nullptr) {
    gtk_widget_measure(menu_bar, GTK_ORIENTATION_VERTICAL, -1, nullptr, &bar_height, nullptr, nullptr);
  }
  const int width = logical_px(options.width);
  const int height = logical_px(options.height);
  gtk_window_set_default_size(GTK_WINDOW(native), width, height > 0 ? height + bar_height : -1);

  window->connect(shell);
  window->load(content_uri(options.content));
  return window;
}

void WebWindow::connect(GtkShell& shell) {
  signals_ = std::make_unique<WebWindowSignals>();
  signals_->shell = shell.weak_from_this();
  signals_->hook = hook_;
  if (detail::UrlParser parse = shell.navigation_parser(); parse != nullptr) {
    signals_->parse = parse;
  }
  signals_->label = label_;
  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(&on_decide_policy), signals_.get());
  g_signal_connect(view_.get(), "create", G_CALLBACK(&on_create), signals_.get());
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(&on_load_changed), signals_.get());
  g_signal_connect(window_, "destroy", G_CALLBACK(&on_destroy), signals_.get());
}

WebWindow::~WebWindow() {
  if (popover_ != nullptr && gtk_widget_get_parent(popover_) != nullptr) {
    gtk_widget_unparent(popover_);
  }
  if (popover_ != nullptr) {
    g_object_unref(popover_);
  }
  if (signals_) {
    g_signal_handlers_disconnect_by_data(view_.get(), signals_.get());
    g_signal_handlers_disconnect_by_data(window_, signals_.get());
  }
}

void WebWindow::present() { gtk_window_present(window_); }

void WebWindow::load(const std::string& uri) { webkit_web_view_load_uri(view_.get(), uri.c_str()); }

void WebWindow::unminimize() { gtk_window_unminimize(window_); }

void WebWindow::focus() {
  // Presenting would also restore a minimised window; focus alone does not.
  bool minimized = false;
  if (GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window_)); surface != nullptr) {
    minimized = (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & GDK_TOPLEVEL_STATE_MINIMIZED) != 0;
  }
  if (!minimized) {
    gtk_window_present(window_);
  }
  gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
}

void WebWindow::evaluate(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_.get(), script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void WebWindow::close() { gtk_window_destroy(window_); }

void WebWindow::show_popover(GtkWidget* popover) {
  if (popover_ != nullptr) {
    if (gtk_widget_get_parent(popover_) != nullptr) {
      gtk_widget_unparent(popover_);
    }
    g_object_unref(popover_);
  }
  popover_ = GTK_WIDGET(g_object_ref(popover));
  gtk_widget_set_parent(popover, GTK_WIDGET(view_.get()));
  g_signal_connect(popover, "closed", G_CALLBACK(&on_popover_closed), nullptr);
  gtk_popover_popup(GTK_POPOVER(popover));
}

void WebWindow::replace_menu_bar(GtkWidget* bar) {
  if (menu_bar_ != nullptr) {
    gtk_box_remove(GTK_BOX(column_), menu_bar_);
  }
  menu_bar_ = bar;
  if (bar != nullptr) {
    gtk_box_prepend(GTK_BOX(column_), bar);
  }
  if (shortcuts_ != nullptr) {
    gtk_widget_remove_controller(GTK_WIDGET(window_), shortcuts_);
    shortcuts_ = nullptr;
  }
}

void WebWindow::set_page_menu_bar(PageMenuModel menu) {
  replace_menu_bar(gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(menu.model.get())));
  page_bar_ = true;
  gtk_widget_insert_action_group(GTK_WIDGET(window_), kPageActionPrefix, G_ACTION_GROUP(menu.actions.get()));
  if (!menu.accelerators.empty()) {
    GtkEventController* controller = gtk_shortcut_controller_new();
    gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(controller), GTK_SHORTCUT_SCOPE_GLOBAL);
    for (const auto& [keys, action] : menu.accelerators) {
      GtkShortcutTrigger* trigger = gtk_shortcut_trigger_parse_string(keys.c_str());
      if (trigger != nullptr) {
        gtk_shortcut_controller_add_shortcut(GTK_SHORTCUT_CONTROLLER(controller),
                                             gtk_shortcut_new(trigger, gtk_named_action_new(action.c_str())));
      }
    }
    gtk_widget_add_controller(GTK_WIDGET(window_), controller);
    shortcuts_ = controller;
  }
}

void WebWindow::restore_menu_bar() {
  if (popover_ != nullptr && gtk_widget_get_parent(popover_) != nullptr) {
    gtk_popover_popdown(GTK_POPOVER(popover_));
  }
  if (!page_bar_) {
    return;
  }
  page_bar_ = false;
  replace_menu_bar(app_menu_bar(application_));
  gtk_widget_insert_action_group(GTK_WIDGET(window_), kPageActionPrefix, nullptr);
}

bool WebWindow::inspector_open() const {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_.get());
  return webkit_web_inspector_get_web_view(inspector) != nullptr;
}

void WebWindow::toggle_inspector() {
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view_.get());
  if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
    webkit_web_inspector_close(inspector);
    return;
  }
  // Switched on only when asked for, so the context menu offers no
  // inspector to users who never asked.
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view_.get()), TRUE);
  webkit_web_inspector_show(inspector);
}

std::string WebWindow::current_uri() const {
  const char* uri = webkit_web_view_get_uri(view_.get());
  return uri != nullptr ? std::string(uri) : std::string();
}

}  // namespace platform::gtk
