// Status-bar icons of the fake backend: recorded, never shown.
#include "platform/fake/fake_tray.hpp"

#include <mutex>

namespace platform::fake {

// Shared by the factory's lambda, every host and FakeTray, so records outlive any one icon. Icons
// are never removed from the list, which lets a test still inspect an icon after its host is gone.
struct FakeTray::Record {
  mutable std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<std::shared_ptr<Icon>> icons;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(line));
  }
};

namespace {

class FakeTrayHost final : public detail::TrayIconHost {
 public:
  FakeTrayHost(std::shared_ptr<FakeTray::Record> record, std::shared_ptr<FakeTray::Icon> icon)
      : record_(std::move(record)), icon_(std::move(icon)) {
    // Creating a host records "show <id>".
    record_->add("show " + icon_->state.id);
  }
  // On destruction the icon is marked not shown and "gone <id>" is recorded, using the id from its
  // latest state.
  ~FakeTrayHost() override {
    icon_->shown = false;
    record_->add("gone " + icon_->state.id);
  }
  FakeTrayHost(const FakeTrayHost&) = delete;
  FakeTrayHost& operator=(const FakeTrayHost&) = delete;

  void update(const detail::TrayIconState& state) override {
    // The whole state is replaced, so the recorded id is the new one.
    icon_->state = state;
    record_->add("update " + state.id);
  }
  void menu_changed() override { record_->add("menu " + icon_->state.id); }

 private:
  std::shared_ptr<FakeTray::Record> record_;
  std::shared_ptr<FakeTray::Icon> icon_;
};

}  // namespace

FakeTray::FakeTray() : record_(std::make_shared<Record>()) {}

detail::TrayIconFactory FakeTray::factory() const {
  return [record = record_](const detail::TrayIconState& state, detail::TrayIconCallbacks callbacks) {
    auto icon = std::make_shared<Icon>(Icon{state, std::move(callbacks), true});
    {
      std::lock_guard lock(record->mutex);
      record->icons.push_back(icon);
    }
    return std::unique_ptr<detail::TrayIconHost>(std::make_unique<FakeTrayHost>(record, icon));
  };
}

std::vector<std::string> FakeTray::calls() const {
  std::lock_guard lock(record_->mutex);
  return record_->calls;
}

// Searches newest first, so when ids repeat, the latest icon created wins; an unknown id gives
// nullptr.
std::shared_ptr<FakeTray::Icon> FakeTray::icon(std::string_view id) const {
  std::lock_guard lock(record_->mutex);
  for (auto it = record_->icons.rbegin(); it != record_->icons.rend(); ++it) {
    if ((*it)->state.id == id) {
      return *it;
    }
  }
  return nullptr;
}

}  // namespace platform::fake
