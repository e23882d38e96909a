#pragma once
// An in-memory backend for the shell's command areas: scripted windows,
// monitors and folders, and a record of everything the areas asked of it
// ("toggle_maximize main", "popup main 4", "deliver main <script>", …).
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/detail/area_backend.hpp"

namespace platform::fake {

class FakeAreas : public detail::AreaBackend {
 public:
  // Script.
  std::map<std::string, detail::WindowFacts, std::less<>> windows;
  std::vector<detail::MonitorFacts> monitor_list;
  std::optional<detail::PixelPoint> cursor;
  bool dark = false;
  std::map<detail::KnownFolder, std::string> folders;
  std::optional<std::string> bundle;
  // Image bytes that decode: a file starting with "IMG" w h is a w x h image
  // of grey pixels; anything else is refused.
  FakeAreas();

  // Record.
  [[nodiscard]] std::vector<std::string> calls() const;
  [[nodiscard]] std::vector<std::string> delivered(std::string_view label) const;
  // The last menu shown in the window (pop-up or menu bar) and its click.
  std::shared_ptr<const MenuEntry> last_menu;
  detail::MenuClick last_click;

  // AreaBackend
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
  void record(std::string line);
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<std::pair<std::string, std::string>> delivered_;
};

}  // namespace platform::fake
