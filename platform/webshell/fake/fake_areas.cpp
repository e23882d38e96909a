#include "platform/fake/fake_areas.hpp"

#include <string_view>

#include "platform/braces.hpp"

namespace platform::fake {

using detail::KnownFolder;

FakeAreas::FakeAreas() {
  // Two windows, "main" and "vendedor", with the same sizes and positions; only their titles
  // differ.
  for (const char* label : {"main", "vendedor"}) {
    detail::WindowFacts facts;
    facts.title = std::string("Janela ") + label;
    facts.inner_size = {800, 600};
    facts.outer_size = {800, 600};
    facts.inner_position = detail::PixelPoint{10, 20};
    facts.outer_position = detail::PixelPoint{10, 0};
    windows.emplace(label, facts);
  }
  // The first entry here is what primary_monitor returns.
  monitor_list.push_back({"DP-1", {0, 0}, {1920, 1080}, {0, 0}, {1920, 1040}, 1.0});
  monitor_list.push_back({"HDMI-1", {1920, 0}, {1280, 1024}, {1920, 0}, {1280, 1024}, 2.0});
  folders = {{KnownFolder::data_home, "/home/u/.local/share"},
             {KnownFolder::config_home, "/home/u/.config"},
             {KnownFolder::cache_home, "/home/u/.cache"},
             {KnownFolder::resource, "/usr/lib/quandor"},
             {KnownFolder::home, "/home/u"},
             {KnownFolder::desktop, "/home/u/Desktop"},
             {KnownFolder::documents, "/home/u/Documents"},
             {KnownFolder::temp, "/tmp"}};
}

void FakeAreas::record(std::string line) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(line));
}

std::vector<std::string> FakeAreas::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

// Keeps the order of delivery; a label that never received a script gives an empty list.
std::vector<std::string> FakeAreas::delivered(std::string_view label) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [window, script] : delivered_) {
    if (window == label) {
      out.push_back(script);
    }
  }
  return out;
}

// Labels come out in the windows container's own iteration order.
std::vector<std::string> FakeAreas::window_labels() {
  std::vector<std::string> labels;
  for (const auto& [label, facts] : windows) {
    labels.push_back(label);
  }
  return labels;
}

// Returns a copy, so a test changing the answer does not change the stored facts.
Result<detail::WindowFacts> FakeAreas::window_facts(std::string_view label) {
  auto it = windows.find(label);
  if (it == windows.end()) {
    return fail("window not found");
  }
  return it->second;
}

std::vector<detail::MonitorFacts> FakeAreas::monitors() { return monitor_list; }

// The first monitor listed, or nothing once the list has been emptied.
std::optional<detail::MonitorFacts> FakeAreas::primary_monitor() {
  return monitor_list.empty() ? std::nullopt : std::optional(monitor_list.front());
}

std::optional<detail::PixelPoint> FakeAreas::cursor_position() { return cursor; }

bool FakeAreas::dark_theme() { return dark; }

// One webview per window, using the window label for both of its first two fields, at the origin
// and with the window's inner size.
std::vector<detail::WebViewFacts> FakeAreas::webviews() {
  std::vector<detail::WebViewFacts> out;
  for (const auto& [label, facts] : windows) {
    out.push_back({label, label, {0, 0}, facts.inner_size});
  }
  return out;
}

// The call is recorded even for an unknown label, which then fails; a known window's maximized
// flag flips on every call.
Status FakeAreas::toggle_maximize(std::string_view label) {
  record(fill_braces("toggle_maximize {}", {label}));
  auto it = windows.find(label);
  if (it == windows.end()) {
    return fail("window not found");
  }
  it->second.maximized = !it->second.maximized;
  return {};
}

Status FakeAreas::toggle_devtools(std::string_view webview_label) {
  record(fill_braces("toggle_devtools {}", {webview_label}));
  return {};
}

// Accepts at least five bytes starting with 'I', 'M', 'G', taking byte 3 as the width and byte 4
// as the height, and fills every pixel with 0x80. For example {'I','M','G',2,3} gives a 2 by 3
// image of 24 bytes.
Result<ImageData> FakeAreas::decode_image(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 5 || bytes[0] != 'I' || bytes[1] != 'M' || bytes[2] != 'G') {
    return fail("unknown image format");
  }
  ImageData image{bytes[3], bytes[4], {}};
  image.rgba.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0x80);
  return image;
}

Status FakeAreas::popup_menu(std::string_view label, std::shared_ptr<const MenuEntry> menu,
                             std::optional<std::pair<double, double>> at, detail::MenuClick on_click) {
  // Coordinates are truncated to whole numbers: a popup at (10.7, 20.2) on menu 7 of "main"
  // records "popup main 7 at 10,20".
  std::string where = at ? fill_braces(" at {},{}", {std::to_string(static_cast<int>(at->first)),
                                                     std::to_string(static_cast<int>(at->second))})
                         : "";
  record(fill_braces("popup {} {}{}", {label, std::to_string(menu->rid), where}));
  last_menu = std::move(menu);
  last_click = std::move(on_click);
  return {};
}

// A null menu is allowed and recorded as "none"; like popup_menu, it replaces the kept menu and
// click callback.
Status FakeAreas::set_window_menu(std::string_view label, std::shared_ptr<const MenuEntry> menu,
                                  detail::MenuClick on_click) {
  record(fill_braces("window_menu {} {}", {label, menu ? std::to_string(menu->rid) : "none"}));
  last_menu = std::move(menu);
  last_click = std::move(on_click);
  return {};
}

void FakeAreas::deliver(std::string_view label, const std::string& script) {
  std::lock_guard lock(mutex_);
  delivered_.emplace_back(std::string(label), script);
}

// Folders missing from the table fail with "not set up".
Result<std::string> FakeAreas::known_folder(KnownFolder folder) {
  auto it = folders.find(folder);
  if (it == folders.end()) {
    return fail("not set up");
  }
  return it->second;
}

std::optional<std::string> FakeAreas::bundle_type() { return bundle; }

}  // namespace platform::fake
