#pragma once
// A status-bar icon on Linux: a StatusNotifierItem with its menu over the
// dbusmenu interface, on the session bus. It registers with the desktop's
// watcher whenever one is (or later comes) on the bus; without one it keeps
// its state and shows nothing. Main thread only: the bus answers the icon's
// methods on the main loop.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/detail/tray_icon.hpp"

namespace platform::gtk {

class StatusNotifier final : public detail::TrayIconHost {
 public:
  // `serial` tells this process's icons apart in their object paths.
  StatusNotifier(std::uint64_t serial, const detail::TrayIconState& state, detail::TrayIconCallbacks callbacks);
  ~StatusNotifier() override;
  StatusNotifier(const StatusNotifier&) = delete;
  StatusNotifier& operator=(const StatusNotifier&) = delete;

  void update(const detail::TrayIconState& state) override;
  void menu_changed() override;

  // The item's object path on this process's connection, and its menu's.
  [[nodiscard]] const std::string& item_path() const;
  [[nodiscard]] const std::string& menu_path() const;
  // True once a watcher has taken the registration (and has not left since).
  [[nodiscard]] bool registered() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// Makes StatusNotifier icons, numbering them for this factory's owner.
[[nodiscard]] detail::TrayIconFactory status_notifier_factory();

}  // namespace platform::gtk
