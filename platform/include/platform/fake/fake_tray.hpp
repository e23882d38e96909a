#pragma once
// Status-bar icons as the fake backend shows them: every hand-over recorded
// in order ("show loja", "update loja", "menu loja", "gone loja"), the latest
// state of each icon, and the callbacks through which a test clicks it as a
// status bar would.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/detail/tray_icon.hpp"

namespace platform::fake {

class FakeTray {
 public:
  struct Icon {
    detail::TrayIconState state;
    detail::TrayIconCallbacks callbacks;
    bool shown = true;
  };

  FakeTray();
  [[nodiscard]] detail::TrayIconFactory factory() const;
  [[nodiscard]] std::vector<std::string> calls() const;
  // The icon last shown with that id (it may be gone since), or null.
  [[nodiscard]] std::shared_ptr<Icon> icon(std::string_view id) const;

  struct Record;

 private:
  std::shared_ptr<Record> record_;
};

}  // namespace platform::fake
