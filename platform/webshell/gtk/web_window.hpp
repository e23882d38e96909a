#pragma once
// One native window with its one web view. Lives on the main thread; the
// shell's table owns it until GTK destroys the window.
#include <memory>
#include <string>

#include "compat.hpp"
#include "gobject_ref.hpp"
#include "navigation.hpp"
#include "page_menu.hpp"
#include "platform/result.hpp"
#include "platform/shell.hpp"

namespace platform::gtk {

class GtkShell;
struct WebViewDefaults;

class WebWindow {
 public:
  // Builds the window and its web view and starts loading; shows nothing yet.
  [[nodiscard]] static Result<std::unique_ptr<WebWindow>> create(GtkShell& shell, GtkApplication* application,
                                                                 const WebViewDefaults& defaults,
                                                                 WindowOptions options);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  void present();
  void load(const std::string& uri);
  void unminimize();
  void focus();
  void evaluate(const std::string& script);
  // Destroys the native window; GTK then calls back window_destroyed.
  void close();
  [[nodiscard]] std::string current_uri() const;
  [[nodiscard]] const std::string& label() const { return label_; }
  // The options a window opened from this one's pages starts from: the same
  // title, sizes, hook, agent and scripts.
  [[nodiscard]] const WindowOptions& options() const { return options_; }
  [[nodiscard]] WebKitWebView* view() const { return view_.get(); }
  [[nodiscard]] GtkWindow* window() const { return window_; }
  // The box that holds the menu bar and the web view.
  [[nodiscard]] GtkWidget* content() const { return column_; }

  // A page's context menu, on the web view; replaces one still open.
  void show_popover(GtkWidget* popover);
  [[nodiscard]] GtkWidget* popover() const { return popover_; }
  // The page's menu as the window's menu bar, or the application's again.
  void set_page_menu_bar(PageMenuModel menu);
  void restore_menu_bar();
  // Opens the engine's inspector, or closes it when open.
  void toggle_inspector();
  [[nodiscard]] bool inspector_open() const;

 private:
  explicit WebWindow(const WindowOptions& options)
      : label_(options.label), hook_(options.navigation_hook), options_(options) {}
  void connect(GtkShell& shell);

  std::string label_;
  NavigationHook hook_;
  WindowOptions options_;
  // GTK owns its toplevels; a reference of ours would keep a closed window
  // from ever being disposed, and its destroy signal from coming.
  GtkWindow* window_ = nullptr;
  GRef<WebKitWebView> view_;
  std::unique_ptr<WebWindowSignals> signals_;
  GtkApplication* application_ = nullptr;
  GtkWidget* column_ = nullptr;
  GtkWidget* menu_bar_ = nullptr;
  GtkWidget* popover_ = nullptr;
  GtkEventController* shortcuts_ = nullptr;
  bool page_bar_ = false;
  void replace_menu_bar(GtkWidget* bar);
};

// The address a window opens for its content.
[[nodiscard]] std::string content_uri(const WindowContent& content);

}  // namespace platform::gtk
