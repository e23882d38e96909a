#pragma once
// What the shell's page-command areas need from a backend: facts about its
// windows, web views and monitors, the two toggles, image decoding, menus on
// screen, the user's folders and the hand-over of events to pages. Values
// cross this seam, never GTK types. Every call comes on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/page_resources.hpp"
#include "platform/result.hpp"

namespace platform::detail {

// Physical pixels.
struct PixelPoint {
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const PixelPoint&) const = default;
};
struct PixelSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const PixelSize&) const = default;
};

struct MonitorFacts {
  std::optional<std::string> name;
  PixelPoint position;
  PixelSize size;
  PixelPoint work_position;
  PixelSize work_size;
  double scale_factor = 1.0;
};

struct WindowFacts {
  double scale_factor = 1.0;
  std::optional<PixelPoint> inner_position;  // none where the display server does not tell
  std::optional<PixelPoint> outer_position;
  PixelSize inner_size;
  PixelSize outer_size;
  bool fullscreen = false;
  bool minimized = false;
  bool maximized = false;
  bool focused = false;
  bool decorated = true;
  bool resizable = true;
  bool closable = true;
  bool visible = true;
  bool enabled = true;
  std::string title;
  std::optional<MonitorFacts> monitor;
};

struct WebViewFacts {
  std::string label;
  std::string window;
  PixelPoint position;  // in the window's content
  PixelSize size;
};

// The folders that a backend knows; the application's own are made from them.
enum class KnownFolder {
  data_home,
  config_home,
  cache_home,
  resource,
  home,
  desktop,
  documents,
  downloads,
  pictures,
  temp
};

// Called on the main thread with the item the user chose.
using MenuClick = std::function<void(const std::shared_ptr<MenuEntry>& item)>;

class AreaBackend {
 public:
  virtual ~AreaBackend() = default;

  virtual std::vector<std::string> window_labels() = 0;
  virtual Result<WindowFacts> window_facts(std::string_view label) = 0;
  virtual std::vector<MonitorFacts> monitors() = 0;
  virtual std::optional<MonitorFacts> primary_monitor() = 0;
  virtual std::optional<PixelPoint> cursor_position() = 0;
  virtual bool dark_theme() = 0;
  virtual std::vector<WebViewFacts> webviews() = 0;

  virtual Status toggle_maximize(std::string_view label) = 0;
  virtual Status toggle_devtools(std::string_view webview_label) = 0;

  // PNG or JPEG file bytes to straight RGBA pixels.
  virtual Result<ImageData> decode_image(std::span<const std::uint8_t> bytes) = 0;

  // `at`: logical pixels from the web view's top-left; none: at the pointer.
  virtual Status popup_menu(std::string_view label, std::shared_ptr<const MenuEntry> menu,
                            std::optional<std::pair<double, double>> at, MenuClick on_click) = 0;
  // Replaces the window's menu bar with the menu.
  virtual Status set_window_menu(std::string_view label, std::shared_ptr<const MenuEntry> menu, MenuClick on_click) = 0;

  // Evaluates an event script in the window's page; nothing when it has none.
  virtual void deliver(std::string_view label, const std::string& script) = 0;

  virtual Result<std::string> known_folder(KnownFolder folder) = 0;
  // "deb", "appimage", or none when the program was not packaged.
  virtual std::optional<std::string> bundle_type() = 0;
};

}  // namespace platform::detail
