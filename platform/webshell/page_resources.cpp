// The per-window resource tables and page states.
#include "platform/page_resources.hpp"

#include <utility>

#include "platform/braces.hpp"

namespace platform {

namespace {

// An image with a non-null pointer costs the byte size of its RGBA buffer. Every other resource,
// and an empty image pointer, costs 0 against the window's image-memory cap.
std::size_t image_cost(const Resource& resource) {
  if (const auto* image = std::get_if<std::shared_ptr<ImageData>>(&resource); image != nullptr && *image) {
    return (*image)->rgba.size();
  }
  return 0;
}

}  // namespace

std::string ResourceTable::not_found_text(ResourceId rid) {
  return fill_braces("resource {} not found", {std::to_string(rid)});
}

std::string ResourceTable::not_a_text(ResourceId rid, std::string_view what) {
  return fill_braces("resource {} is not {}", {std::to_string(rid), what});
}

Result<ResourceId> ResourceTable::add(Resource resource) {
  if (resources_.size() >= MAX_PAGE_RESOURCES) {
    return fail(
        fill_braces("too many resources in window `{}`: at most {}", {label_, std::to_string(MAX_PAGE_RESOURCES)}));
  }
  const std::size_t cost = image_cost(resource);
  // The cap is checked as cost against the room left, not as the sum against the cap, so a large
  // cost cannot wrap the unsigned sum. For example, with a cap of 100 and 90 used, a cost of 20
  // fails because 20 > 10.
  if (cost > MAX_PAGE_IMAGE_BYTES - image_bytes_) {
    return fail(fill_braces("too much image memory in window `{}`: at most {} bytes",
                            {label_, std::to_string(MAX_PAGE_IMAGE_BYTES)}));
  }
  // An id is drawn only after both checks pass, so a refused add uses up no id. Ids are never
  // handed out twice by one table.
  const ResourceId rid = next_id_++;
  resources_.emplace(rid, std::move(resource));
  image_bytes_ += cost;
  return rid;
}

Result<ResourceId> ResourceTable::add_menu_entry(std::shared_ptr<MenuEntry> entry) {
  // The raw pointer is taken before `entry` is moved into the Resource. On success the entry
  // learns its own rid, which page_menu_click later sends back with each click.
  MenuEntry* raw = entry.get();
  auto rid = add(Resource(std::move(entry)));
  if (rid) {
    raw->rid = *rid;
  }
  return rid;
}

Result<const Resource*> ResourceTable::find(ResourceId rid) const {
  auto it = resources_.find(rid);
  if (it == resources_.end()) {
    return fail(not_found_text(rid));
  }
  // The pointer points into the map and stays valid only until that id is taken out or the table
  // is emptied.
  return &it->second;
}

Result<std::shared_ptr<ImageData>> ResourceTable::image(ResourceId rid) const {
  auto found = find(rid);
  if (!found) {
    return fail(found.error());
  }
  if (const auto* image = std::get_if<std::shared_ptr<ImageData>>(*found)) {
    return *image;
  }
  return fail(not_a_text(rid, "an image"));
}

Result<std::shared_ptr<MenuEntry>> ResourceTable::menu_entry(ResourceId rid) const {
  auto found = find(rid);
  if (!found) {
    return fail(found.error());
  }
  if (const auto* entry = std::get_if<std::shared_ptr<MenuEntry>>(*found)) {
    return *entry;
  }
  return fail(not_a_text(rid, "a menu item"));
}

Result<Resource> ResourceTable::take(ResourceId rid) {
  auto it = resources_.find(rid);
  if (it == resources_.end()) {
    return fail(not_found_text(rid));
  }
  // The cost is subtracted before the move. A moved-from image pointer is null and would cost 0,
  // which would leave the counter too high.
  image_bytes_ -= image_cost(it->second);
  Resource resource = std::move(it->second);
  resources_.erase(it);
  return resource;
}

std::map<ResourceId, Resource> ResourceTable::take_all() {
  // The whole map is handed over and the image counter goes back to zero. `next_id_` is left as it
  // is.
  image_bytes_ = 0;
  return std::exchange(resources_, {});
}

void PageStates::release(std::string_view label) {
  // The state itself stays, so that ids keep counting: a stale id of the
  // document before never names a resource of the document after.
  std::map<ResourceId, Resource> gone;
  {
    std::unique_lock lock(mutex_);
    auto it = states_.find(label);
    // An unknown window label is a no-op.
    if (it == states_.end()) {
      return;
    }
    gone = it->second->resources.take_all();
    it->second->listenings.clear();
    it->second->app_listeners.clear();
    it->second->window_menu.reset();
  }
  // Destructors (a status-bar icon leaving the bar) run outside the lock.
  gone.clear();
}

}  // namespace platform
