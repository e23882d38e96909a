#pragma once
// The command areas' backend on GTK 4 and WebKitGTK: window, web-view and
// monitor facts from GDK (positions and the pointer from X11 where the
// display is X11), images through GDK's texture loaders, menus as GMenu
// models, folders from GLib's XDG look-ups. Main thread only.
#include "platform/detail/area_backend.hpp"

namespace platform::gtk {

class GtkShell;

class GtkAreas final : public detail::AreaBackend {
 public:
  explicit GtkAreas(GtkShell& shell) : shell_(shell) {}

  std::vector<std::string> window_labels() override;
  Result<detail::WindowFacts> window_facts(std::string_view label) override;
  std::vector<detail::MonitorFacts> monitors() override;
  std::optional<detail::MonitorFacts> primary_monitor() override;
  std::optional<detail::PixelPoint> cursor_position() override;
  bool dark_theme() override;
  std::vector<detail::WebViewFacts> webviews() override;
  Status toggle_maximize(std::string_view label) override;
  Status toggle_devtools(std::string_view webview_label) override;
  Result<ImageData> decode_image(std::span<const std::uint8_t> bytes) override;
  Status popup_menu(std::string_view label, std::shared_ptr<const MenuEntry> menu,
                    std::optional<std::pair<double, double>> at, detail::MenuClick on_click) override;
  Status set_window_menu(std::string_view label, std::shared_ptr<const MenuEntry> menu,
                         detail::MenuClick on_click) override;
  void deliver(std::string_view label, const std::string& script) override;
  Result<std::string> known_folder(detail::KnownFolder folder) override;
  std::optional<std::string> bundle_type() override;

 private:
  GtkShell& shell_;
};

}  // namespace platform::gtk
