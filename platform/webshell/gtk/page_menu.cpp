/*
 * Turns a page's MenuEntry tree into a PageMenuModel: a GMenu model, the GSimpleActionGroup its
 * items activate, and the accelerator bindings for them. Builder walks the tree recursively.
 * Separators split sections, submenus recurse, and every other entry becomes a GMenuItem bound
 * either to "app." plus its action name (predefined entries) or to a page action created once per
 * resource id. Activating a page action hands the shared entry to the MenuClick given to
 * build_page_menu. texture_of turns straight RGBA pixels into the GdkTexture that icon entries
 * show.
 */
#include "page_menu.hpp"

#include <cstdio>
#include <exception>
#include <set>

#include "platform/shell_areas.hpp"

namespace platform::gtk {

namespace {

// What one action's handler needs; freed with the handler.
struct ActionTarget {
  // Shared with the menu tree, so the entry outlives the menu that was built from it as long as
  // the handler exists.
  std::shared_ptr<MenuEntry> item;
  detail::MenuClick click;
};

// Destroy notify for g_signal_connect_data; it frees the target when the handler is disconnected.
void free_target(gpointer data, GClosure* /*closure*/) { delete static_cast<ActionTarget*>(data); }

void on_activate(GSimpleAction* action, GVariant* /*parameter*/, gpointer data) {
  try {
    auto* target = static_cast<ActionTarget*>(data);
    // The GAction state flips from the entry's current checked value before the click runs; the
    // entry's checked field is not changed here.
    if (target->item->kind == MenuKind::check) {
      g_simple_action_set_state(action, g_variant_new_boolean(!target->item->checked));
    }
    target->click(target->item);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "webshell: menu click failed: %s\n", e.what());
  } catch (...) {
    std::fputs("webshell: menu click failed\n", stderr);
  }
}

// Menu labels read "_" as a mnemonic mark; a page's text shows as written.
std::string label_text(const std::string& text) {
  // Each "_" is doubled, so "a_b" becomes "a__b" and shows as written instead of marking a
  // mnemonic.
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') {
      out += '_';
    }
  }
  return out;
}

class Builder {
 public:
  Builder(PageMenuModel& out, const detail::MenuClick& click) : out_(out), click_(click) {}

  // Sections collect items until a separator, which closes the current section and starts a new
  // one; the last section is always appended. Entries A, separator, B give two sections, [A] and
  // [B]. With only_submenus, top-level separators are skipped too, but nested menus are built in
  // full.
  GRef<GMenu> menu_of(const MenuEntry& container, bool only_submenus = false) {
    auto root = GRef<GMenu>::adopt(g_menu_new());
    auto section = GRef<GMenu>::adopt(g_menu_new());
    for (const auto& item : container.items) {
      if (only_submenus && item->kind != MenuKind::submenu) {
        continue;
      }
      if (item->kind == MenuKind::separator) {
        g_menu_append_section(root.get(), nullptr, G_MENU_MODEL(section.get()));
        section = GRef<GMenu>::adopt(g_menu_new());
        continue;
      }
      if (item->kind == MenuKind::submenu) {
        GRef<GMenu> sub = menu_of(*item);
        g_menu_append_submenu(section.get(), label_text(item->text).c_str(), G_MENU_MODEL(sub.get()));
        continue;
      }
      g_menu_append_item(section.get(), item_of(item).get());
    }
    g_menu_append_section(root.get(), nullptr, G_MENU_MODEL(section.get()));
    return root;
  }

 private:
  GRef<GMenuItem> item_of(const std::shared_ptr<MenuEntry>& item) {
    std::string detailed;
    if (item->kind == MenuKind::predefined) {
      detailed = "app." + item->action;
    } else {
      // Resource id 7 gives the action "i7", detailed as kPageActionPrefix + ".i7". made_ creates
      // the action once per build, even when the same entry appears twice.
      const std::string name = "i" + std::to_string(item->rid);
      detailed = std::string(kPageActionPrefix) + "." + name;
      if (made_.insert(item->rid).second) {
        GSimpleAction* action =
            item->kind == MenuKind::check
                ? g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(item->checked))
                : g_simple_action_new(name.c_str(), nullptr);
        g_simple_action_set_enabled(action, item->enabled);
        g_signal_connect_data(action, "activate", G_CALLBACK(&on_activate), new ActionTarget{item, click_},
                              &free_target, GConnectFlags(0));
        g_action_map_add_action(G_ACTION_MAP(out_.actions.get()), G_ACTION(action));
        // The action map holds its own reference once the action is added, so this one is dropped.
        g_object_unref(action);
      }
      // Accelerator bindings are collected for page actions only, but every entry shows its accel
      // text.
      if (item->accelerator) {
        if (auto keys = menu_accelerator(*item->accelerator)) {
          out_.accelerators.emplace_back(*keys, detailed);
        }
      }
    }
    auto menu_item = GRef<GMenuItem>::adopt(g_menu_item_new(label_text(item->text).c_str(), detailed.c_str()));
    if (item->accelerator) {
      if (auto keys = menu_accelerator(*item->accelerator)) {
        g_menu_item_set_attribute(menu_item.get(), "accel", "s", keys->c_str());
      }
    }
    if (item->kind == MenuKind::icon && item->icon) {
      GRef<GdkTexture> texture = texture_of(*item->icon);
      g_menu_item_set_icon(menu_item.get(), G_ICON(texture.get()));
    }
    return menu_item;
  }

  PageMenuModel& out_;
  const detail::MenuClick& click_;
  std::set<ResourceId> made_;
};

}  // namespace

PageMenuModel build_page_menu(const MenuEntry& menu, const detail::MenuClick& click, MenuPlace place) {
  PageMenuModel out;
  out.actions = GRef<GSimpleActionGroup>::adopt(g_simple_action_group_new());
  Builder builder(out, click);
  // A menu bar keeps only the submenus at the top level.
  out.model = builder.menu_of(menu, place == MenuPlace::menu_bar);
  return out;
}

GRef<GdkTexture> texture_of(const ImageData& image) {
  GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
  GdkTexture* texture = gdk_memory_texture_new(static_cast<int>(image.width), static_cast<int>(image.height),
                                               kStraightRgba, bytes, static_cast<gsize>(image.width) * 4);
  g_bytes_unref(bytes);
  return GRef<GdkTexture>::adopt(texture);
}

}  // namespace platform::gtk
