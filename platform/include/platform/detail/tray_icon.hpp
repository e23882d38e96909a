#pragma once
// A status-bar icon as the tray commands hand it to a backend: plain values
// in, clicks out. The commands keep the state; a backend shows it (on Linux a
// StatusNotifierItem on the session bus) and the fake backend records it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::detail {

struct TrayPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4, row by row
  bool operator==(const TrayPixels&) const = default;
};

enum class TrayMenuKind { item, check, separator, submenu };

// One entry of the icon's menu; ids are positive and unique in one menu.
struct TrayMenuEntry {
  std::int32_t id = 0;
  TrayMenuKind kind = TrayMenuKind::item;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::string accelerator;  // "CmdOrCtrl+Shift+Q" form, may be empty
  std::vector<TrayMenuEntry> children;
  bool operator==(const TrayMenuEntry&) const = default;
};

struct TrayIconState {
  std::string id;
  std::string title;
  std::string tooltip;
  bool visible = true;
  std::optional<TrayPixels> icon;
  bool has_menu = false;
  bool menu_on_left_click = true;
  // Kept and answered, with no effect on Linux: hosts draw the pixels as given
  // and the icon writes no temporary files.
  bool icon_is_template = false;
  std::optional<std::string> temp_dir_path;
  bool operator==(const TrayIconState&) const = default;
};

// How the user reached the icon.
enum class TrayClickKind { primary, secondary, context };
struct TrayClick {
  TrayClickKind kind = TrayClickKind::primary;
  std::int32_t x = 0;  // screen position the host reports (0 when it has none)
  std::int32_t y = 0;
};

struct TrayIconCallbacks {
  std::function<void(const TrayClick&)> clicked;
  std::function<void(std::int32_t entry_id)> menu_clicked;
  // The menu as it is now; asked each time a host reads the layout.
  std::function<std::vector<TrayMenuEntry>()> menu_entries;
};

// One shown icon. Destroying it takes the icon off the bar.
class TrayIconHost {
 public:
  virtual ~TrayIconHost() = default;
  virtual void update(const TrayIconState& state) = 0;
  // The entries behind `menu_entries` changed.
  virtual void menu_changed() = 0;
};

using TrayIconFactory =
    std::function<std::unique_ptr<TrayIconHost>(const TrayIconState& state, TrayIconCallbacks callbacks)>;

}  // namespace platform::detail
