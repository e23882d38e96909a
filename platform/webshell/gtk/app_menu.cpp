/*
 * Sets up a GTK application's menu bar. install_app_menu stores the app name and version as data
 * on the application object, registers five app-scoped actions whose handlers receive the
 * application as user data, and binds Ctrl+Q and Ctrl+W. It then builds a bar with a submenu named
 * after the app and a Window submenu. app_menu_bar turns whatever menu bar is set on the
 * application into a popover menu bar widget, so it yields a widget only after install_app_menu
 * has run.
 */
#include "app_menu.hpp"

#include <string>

#include "gobject_ref.hpp"

namespace platform::gtk {

namespace {

// The texts live on the application object, so the About action can read them.
constexpr const char* kNameKey = "webshell-app-name";
constexpr const char* kVersionKey = "webshell-app-version";

// This can be null when no window is active.
GtkWindow* active_window(gpointer application) {
  return gtk_application_get_active_window(GTK_APPLICATION(application));
}

void on_about(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer application) {
  // These strings belong to the application object and are null if install_app_menu has not run.
  const char* name = static_cast<const char*>(g_object_get_data(G_OBJECT(application), kNameKey));
  const char* version = static_cast<const char*>(g_object_get_data(G_OBJECT(application), kVersionKey));
  gtk_show_about_dialog(active_window(application), "program-name", name, "version", version, "modal", TRUE, nullptr);
}

void on_hide(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer application) {
  // Minimizes every window of the application; the list belongs to GTK and is not freed here.
  for (GList* item = gtk_application_get_windows(GTK_APPLICATION(application)); item != nullptr; item = item->next) {
    gtk_window_minimize(GTK_WINDOW(item->data));
  }
}

void on_quit(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer application) {
  g_application_quit(G_APPLICATION(application));
}

void on_minimize(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer application) {
  if (GtkWindow* window = active_window(application); window != nullptr) {
    gtk_window_minimize(window);
  }
}

void on_close(GSimpleAction* /*action*/, GVariant* /*parameter*/, gpointer application) {
  if (GtkWindow* window = active_window(application); window != nullptr) {
    gtk_window_close(window);
  }
}

// with_name("About", "Foo") gives "About Foo".
std::string with_name(const char* what, std::string_view name) {
  std::string text(what);
  text += ' ';
  text += name;
  return text;
}

}  // namespace

void install_app_menu(GtkApplication* application, std::string_view app_name, std::string_view version) {
  // g_strndup copies exactly size bytes, so the view need not end in NUL. g_free releases the old
  // copy when a new value replaces it, so installing again updates the About texts.
  g_object_set_data_full(G_OBJECT(application), kNameKey, g_strndup(app_name.data(), app_name.size()), g_free);
  g_object_set_data_full(G_OBJECT(application), kVersionKey, g_strndup(version.data(), version.size()), g_free);

  // The "app." names used for the accelerators and menu items below refer to these action names.
  static const GActionEntry entries[] = {
      {"about", &on_about, nullptr, nullptr, nullptr, {0, 0, 0}},
      {"hide", &on_hide, nullptr, nullptr, nullptr, {0, 0, 0}},
      {"quit", &on_quit, nullptr, nullptr, nullptr, {0, 0, 0}},
      {"minimize", &on_minimize, nullptr, nullptr, nullptr, {0, 0, 0}},
      {"close-window", &on_close, nullptr, nullptr, nullptr, {0, 0, 0}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(application), entries, G_N_ELEMENTS(entries), application);
  // GTK reads each accelerator list up to its null entry.
  const char* quit_keys[] = {"<Control>q", nullptr};
  const char* close_keys[] = {"<Control>w", nullptr};
  gtk_application_set_accels_for_action(application, "app.quit", quit_keys);
  gtk_application_set_accels_for_action(application, "app.close-window", close_keys);

  // GRef takes over the new menu's reference and drops it at the end of scope; the parent menus
  // and the application hold their own references, so the menus stay alive.
  auto app_section = GRef<GMenu>::adopt(g_menu_new());
  g_menu_append(app_section.get(), with_name("About", app_name).c_str(), "app.about");
  auto hide_section = GRef<GMenu>::adopt(g_menu_new());
  g_menu_append(hide_section.get(), with_name("Hide", app_name).c_str(), "app.hide");
  auto quit_section = GRef<GMenu>::adopt(g_menu_new());
  g_menu_append(quit_section.get(), with_name("Quit", app_name).c_str(), "app.quit");
  auto app_menu = GRef<GMenu>::adopt(g_menu_new());
  // Three one-item sections, so About, Hide and Quit are shown as separate groups.
  g_menu_append_section(app_menu.get(), nullptr, G_MENU_MODEL(app_section.get()));
  g_menu_append_section(app_menu.get(), nullptr, G_MENU_MODEL(hide_section.get()));
  g_menu_append_section(app_menu.get(), nullptr, G_MENU_MODEL(quit_section.get()));

  auto window_menu = GRef<GMenu>::adopt(g_menu_new());
  g_menu_append(window_menu.get(), "Minimize", "app.minimize");
  g_menu_append(window_menu.get(), "Close Window", "app.close-window");

  auto bar = GRef<GMenu>::adopt(g_menu_new());
  // Copied into a std::string for a NUL-terminated label.
  std::string name(app_name);
  g_menu_append_submenu(bar.get(), name.c_str(), G_MENU_MODEL(app_menu.get()));
  g_menu_append_submenu(bar.get(), "Window", G_MENU_MODEL(window_menu.get()));
  gtk_application_set_menubar(application, G_MENU_MODEL(bar.get()));
}

// Builds a new widget on every call; returns null when no menu bar has been set.
GtkWidget* app_menu_bar(GtkApplication* application) {
  GMenuModel* model = gtk_application_get_menubar(application);
  return model != nullptr ? gtk_popover_menu_bar_new_from_model(model) : nullptr;
}

}  // namespace platform::gtk
