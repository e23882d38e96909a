#pragma once
// A page-built menu as a GMenu model with its actions, under the action
// prefix "page". The group calls the click for the page's own items; the
// standard items act through the application's actions.
#include "compat.hpp"
#include "gobject_ref.hpp"
#include "platform/detail/area_backend.hpp"

namespace platform::gtk {

inline constexpr const char* kPageActionPrefix = "page";

struct PageMenuModel {
  GRef<GMenu> model;
  GRef<GSimpleActionGroup> actions;
  // Accelerators of the page's items: GTK's trigger text and the action.
  std::vector<std::pair<std::string, std::string>> accelerators;
};

// A menu bar holds only submenus at its top level; other items there are left out.
enum class MenuPlace { popup, menu_bar };
[[nodiscard]] PageMenuModel build_page_menu(const MenuEntry& menu, const detail::MenuClick& click, MenuPlace place);

// A texture of straight RGBA pixels.
[[nodiscard]] GRef<GdkTexture> texture_of(const ImageData& image);

}  // namespace platform::gtk
