#pragma once
// What the pages of one window hold in the shell: images, menus, menu items
// and status-bar icons, each under a numeric resource id, and the page's
// event listenings. A document that unloads and a window that closes release
// theirs. Every table is bounded, so no page can make the shell hold more.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace platform {

inline constexpr std::size_t MAX_PAGE_RESOURCES = 10000;
inline constexpr std::size_t MAX_PAGE_IMAGE_BYTES = std::size_t{256} << 20;
inline constexpr std::uint32_t MAX_IMAGE_SIDE = 16384;

using ResourceId = std::uint64_t;

// Pixels as four bytes per pixel, red, green, blue, alpha, row by row.
struct ImageData {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

enum class MenuKind { menu, submenu, item, check, icon, separator, predefined };

// A menu, submenu or item. Menus hold their items, so an item may outlive
// its own id and sit in several menus.
struct MenuEntry {
  MenuKind kind = MenuKind::item;
  ResourceId rid = 0;
  std::string id;  // the page's text, carried by the click event
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;         // "Ctrl+Shift+S"
  std::shared_ptr<const ImageData> icon;          // icon items
  std::vector<std::shared_ptr<MenuEntry>> items;  // menus and submenus
  std::string action;                             // predefined items: the standard action's name
};

// Anything else a page may hold (a status-bar icon): its area defines it, and
// its destructor undoes what it set up.
class PageObject {
 public:
  virtual ~PageObject() = default;
};

using Resource = std::variant<std::shared_ptr<ImageData>, std::shared_ptr<MenuEntry>, std::shared_ptr<PageObject>>;

// One window's resources.
class ResourceTable {
 public:
  explicit ResourceTable(std::string window_label) : label_(std::move(window_label)) {}

  // The new id, or the limit's error with nothing held. An image counts its
  // pixel bytes against the window's image memory.
  [[nodiscard]] Result<ResourceId> add(Resource resource);
  // Adds a menu entry and writes its id into it.
  [[nodiscard]] Result<ResourceId> add_menu_entry(std::shared_ptr<MenuEntry> entry);
  [[nodiscard]] Result<std::shared_ptr<ImageData>> image(ResourceId rid) const;
  [[nodiscard]] Result<std::shared_ptr<MenuEntry>> menu_entry(ResourceId rid) const;
  // A page object of type T, or "resource {} is not {what}".
  template <class T>
  [[nodiscard]] Result<std::shared_ptr<T>> object(ResourceId rid, std::string_view what) const {
    auto found = find(rid);
    if (!found) {
      return fail(found.error());
    }
    if (const auto* held = std::get_if<std::shared_ptr<PageObject>>(&**found)) {
      if (auto cast = std::dynamic_pointer_cast<T>(*held)) {
        return cast;
      }
    }
    return fail(not_a_text(rid, what));
  }
  // Every page object of type T, by id.
  template <class T>
  [[nodiscard]] std::vector<std::pair<ResourceId, std::shared_ptr<T>>> objects() const {
    std::vector<std::pair<ResourceId, std::shared_ptr<T>>> out;
    for (const auto& [rid, resource] : resources_) {
      if (const auto* held = std::get_if<std::shared_ptr<PageObject>>(&resource)) {
        if (auto cast = std::dynamic_pointer_cast<T>(*held)) {
          out.emplace_back(rid, std::move(cast));
        }
      }
    }
    return out;
  }
  // The resource taken out, for the caller to drop; "resource {} not found"
  // when there is none.
  [[nodiscard]] Result<Resource> take(ResourceId rid);
  // Everything out, for the caller to drop; ids keep counting.
  [[nodiscard]] std::map<ResourceId, Resource> take_all();
  [[nodiscard]] std::size_t size() const { return resources_.size(); }
  [[nodiscard]] std::size_t image_bytes() const { return image_bytes_; }
  [[nodiscard]] const std::string& window_label() const { return label_; }

  [[nodiscard]] static std::string not_found_text(ResourceId rid);
  [[nodiscard]] static std::string not_a_text(ResourceId rid, std::string_view what);

 private:
  [[nodiscard]] Result<const Resource*> find(ResourceId rid) const;

  std::string label_;
  ResourceId next_id_ = 1;
  std::size_t image_bytes_ = 0;
  std::map<ResourceId, Resource> resources_;
};

// A page's interest in one event name.
struct Listening {
  std::uint64_t id = 0;
  std::string event;
  std::optional<std::string> target;  // a window label
};

// Everything the pages of one window hold.
struct PageState {
  explicit PageState(std::string label) : resources(std::move(label)) {}
  ResourceTable resources;
  std::vector<Listening> listenings;
  std::multimap<std::string, std::int64_t, std::less<>> app_listeners;  // event -> the page's handler id
  std::uint64_t next_listening = 1;
  std::shared_ptr<MenuEntry> window_menu;  // the page's menu bar of the window, if it set one
};

// The states of all windows. Commands run on the main thread; the lock keeps
// a release from another thread (a closing window) safe all the same.
class PageStates {
 public:
  // Runs `work` with the window's state (made on first use) under the lock.
  template <class F>
  auto with(std::string_view label, F&& work) {
    std::unique_lock lock(mutex_);
    auto it = states_.find(label);
    if (it == states_.end()) {
      it = states_.emplace(std::string(label), std::make_unique<PageState>(std::string(label))).first;
    }
    return work(*it->second);
  }
  // Runs `work` for every window's state under the lock.
  template <class F>
  void each(F&& work) {
    std::unique_lock lock(mutex_);
    for (auto& [label, state] : states_) {
      work(*state);
    }
  }
  // The window's document unloaded or the window closed: all it held goes.
  void release(std::string_view label);

 private:
  std::recursive_mutex mutex_;
  std::map<std::string, std::unique_ptr<PageState>, std::less<>> states_;
};

}  // namespace platform
