// The menu area: menus, submenus and items built by a page, kept in its
// window's resource table, shown as a context menu or as the window's menu
// bar. A click on an item reaches the page as an event with the item's id.
#include <functional>

#include "area_common.hpp"

namespace platform {

namespace {

using detail::AreaArgs;

// Handler state: one context holding the window states, the backend and the identity, shared by
// every command through the closure built in menu_commands.
struct MenuArea {
  AreaContext context;
};

struct KindName {
  std::string_view name;
  MenuKind kind;
};
// Maps command text to kinds and back. "predefined" is here for naming replies, but new_entry
// refuses it from a page.
constexpr KindName kKinds[] = {
    {"menu", MenuKind::menu},
    {"submenu", MenuKind::submenu},
    {"item", MenuKind::item},
    {"check", MenuKind::check},
    {"icon", MenuKind::icon},
    {"separator", MenuKind::separator},
    {"predefined", MenuKind::predefined},
};

// Any kind absent from kKinds is reported as "item".
std::string_view kind_name(MenuKind kind) {
  for (const KindName& k : kKinds) {
    if (k.kind == kind) {
      return k.name;
    }
  }
  return "item";
}

// Only menus and submenus hold items, and container_of and new_entry both rely on this rule.
bool holds_items(MenuKind kind) { return kind == MenuKind::menu || kind == MenuKind::submenu; }

// Reply shape for an entry: its resource id, its page-visible id and its kind name.
nlohmann::json describe(const MenuEntry& entry) {
  return {{"rid", entry.rid}, {"id", entry.id}, {"kind", kind_name(entry.kind)}};
}

// Tells with_state whether to push the window's menu bar again after a successful change.
enum class Refresh { no, menu_bar };

// Runs `work` with the calling window's state; menu commands all do. A
// command that changes a menu or item shows the change in the menu bar.
template <class F>
CommandReply with_state(MenuArea& area, const ServiceRequest& request, F&& work, Refresh refresh = Refresh::no) {
  // Runs inside states->with, after work returns. The menu bar is re-sent only when the reply
  // succeeded and this window already has a window_menu recorded.
  return area.context.states->with(request.window_label, [&](PageState& state) -> CommandReply {
    CommandReply reply = work(state);
    if (reply && refresh == Refresh::menu_bar && state.window_menu) {
      area.context.backend->set_window_menu(request.window_label, state.window_menu,
                                            page_menu_click(area.context, request.window_label));
    }
    return reply;
  });
}

Result<std::shared_ptr<MenuEntry>> entry_of(PageState& state, ResourceId rid) {
  return state.resources.menu_entry(rid);
}

// Resolves the rid and fails with the not-a text unless the entry is a menu or a submenu.
Result<std::shared_ptr<MenuEntry>> container_of(PageState& state, ResourceId rid) {
  AREA_TRY(entry, entry_of(state, rid));
  if (!holds_items(entry->kind)) {
    return fail(ResourceTable::not_a_text(rid, "a menu"));
  }
  return entry;
}

template <MenuKind Kind>
Result<std::shared_ptr<MenuEntry>> entry_of_kind(PageState& state, ResourceId rid, std::string_view what) {
  AREA_TRY(entry, entry_of(state, rid));
  if (entry->kind != Kind) {
    return fail(ResourceTable::not_a_text(rid, what));
  }
  return entry;
}

// Depth-first search that is true when target is `from` itself or any entry below it. Used to keep
// cycles out of the item graph.
bool reaches(const MenuEntry& from, const MenuEntry* target) {
  if (&from == target) {
    return true;
  }
  for (const auto& item : from.items) {
    if (reaches(*item, target)) {
      return true;
    }
  }
  return false;
}

// The entries that `rids` name, fit to go into `container`.
Result<std::vector<std::shared_ptr<MenuEntry>>> items_for(PageState& state, const MenuEntry* container,
                                                          const std::vector<ResourceId>& rids) {
  // The first bad rid stops the whole batch, so the caller inserts either every item or none. A
  // top-level menu is never an item, and an item that already reaches the container (the container
  // itself included) would form a cycle.
  std::vector<std::shared_ptr<MenuEntry>> items;
  for (ResourceId rid : rids) {
    AREA_TRY(item, entry_of(state, rid));
    if (item->kind == MenuKind::menu) {
      return fail(fill_braces("menu {} cannot be an item; make it a submenu", {std::to_string(rid)}));
    }
    if (container != nullptr && reaches(*item, container)) {
      return fail(fill_braces("submenu {} cannot hold itself", {std::to_string(rid)}));
    }
    items.push_back(std::move(item));
  }
  return items;
}

// Every argument is parsed and validated before the window state is entered; only then is the
// entry built and registered.
CommandReply new_entry(MenuArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(kind_text, args.text("kind"));
  const KindName* kind = nullptr;
  for (const KindName& k : kKinds) {
    // Matching by name, with "predefined" never accepted from a page.
    if (k.name == kind_text && k.kind != MenuKind::predefined) {
      kind = &k;
    }
  }
  if (kind == nullptr) {
    return fail(args.invalid_value("kind", kind_text, "one of menu, submenu, item, check, icon, separator"));
  }
  AREA_TRY(id, args.optional_text("id"));
  AREA_TRY(text, args.optional_text("text"));
  AREA_TRY(enabled, args.optional_flag("enabled"));
  AREA_TRY(accelerator, args.optional_text("accelerator"));
  AREA_TRY(checked, args.optional_flag("checked"));
  AREA_TRY(icon, args.optional_rid("icon"));
  // "items" is optional: find gives null when it is absent, and only a present list is parsed.
  AREA_TRY(item_rids_found, args.find("items"));
  std::vector<ResourceId> item_rids;
  if (item_rids_found != nullptr) {
    AREA_TRY(listed, args.rid_list("items"));
    item_rids = std::move(listed);
  }
  // The accelerator text is checked up front, so a bad one fails before anything is created.
  if (accelerator) {
    AREA_CHECK(menu_accelerator(*accelerator));
  }
  return with_state(area, request, [&](PageState& state) -> CommandReply {
    auto entry = std::make_shared<MenuEntry>();
    entry->kind = kind->kind;
    entry->text = text.value_or("");
    entry->enabled = enabled.value_or(true);
    // checked stays false for every kind but check, even when the argument is given.
    entry->checked = kind->kind == MenuKind::check && checked.value_or(false);
    entry->accelerator = accelerator;
    if (icon) {
      if (kind->kind != MenuKind::icon) {
        return fail(invalid_args_text("icon", request.command, "only an icon item has an icon"));
      }
      AREA_TRY(image, state.resources.image(*icon));
      entry->icon = image;
    }
    if (!item_rids.empty()) {
      if (!holds_items(kind->kind)) {
        return fail(invalid_args_text("items", request.command, "only a menu or a submenu holds items"));
      }
      // Null container: a new entry can't be inside anything yet, so only the rule against menus
      // applies.
      AREA_TRY(items, items_for(state, nullptr, item_rids));
      entry->items = std::move(items);
    }
    // Registered only after all checks pass, so a failure leaves no unused resource behind.
    AREA_TRY(rid, state.resources.add_menu_entry(entry));
    // Without an id the entry takes its rid as text, for example rid 7 gives id "7". This is set
    // after add_menu_entry because the rid is known only then.
    entry->id = id ? *id : std::to_string(rid);
    return describe(*entry);
  });
}

// Where add_items inserts: at the end, at the front (position 0), or at a position the page gives.
enum class Where { back, front, at };

template <Where Place>
CommandReply add_items(MenuArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(rids, args.rid_list("items"));
  // Only Where::at reads a position, so prepend keeps 0.
  std::int64_t position = 0;
  if constexpr (Place == Where::at) {
    AREA_TRY(at, args.integer("position", 0, std::numeric_limits<std::int64_t>::max()));
    position = at;
  }
  return with_state(
      area, request,
      [&](PageState& state) -> CommandReply {
        AREA_TRY(menu, container_of(state, rid));
        AREA_TRY(items, items_for(state, menu.get(), rids));
        // With 3 items, append inserts at 3 and prepend at 0, while insert accepts 0 to 3 and
        // rejects 4.
        std::size_t at = Place == Where::back ? menu->items.size() : static_cast<std::size_t>(position);
        if (at > menu->items.size()) {
          return fail(args.invalid_value("position", position,
                                         fill_braces("a position from 0 to {}", {std::to_string(menu->items.size())})));
        }
        // Caps a single menu's direct items with the window's resource limit, checked before
        // anything is inserted.
        if (menu->items.size() + items.size() > MAX_PAGE_RESOURCES) {
          return fail(
              fill_braces("menu {} holds at most {} items", {std::to_string(rid), std::to_string(MAX_PAGE_RESOURCES)}));
        }
        menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), items.begin(), items.end());
        return nlohmann::json();
      },
      Refresh::menu_bar);
}

CommandReply remove(MenuArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(item_rid, args.rid("item"));
  return with_state(
      area, request,
      [&](PageState& state) -> CommandReply {
        AREA_TRY(menu, container_of(state, rid));
        AREA_TRY(item, entry_of(state, item_rid));
        // Compares shared pointers, so the very same entry must be a direct child. Only its first
        // occurrence is unlinked, and the entry stays in the resource table.
        auto it = std::find(menu->items.begin(), menu->items.end(), item);
        if (it == menu->items.end()) {
          return fail(fill_braces("item {} is not in menu {}", {std::to_string(item_rid), std::to_string(rid)}));
        }
        menu->items.erase(it);
        return nlohmann::json();
      },
      Refresh::menu_bar);
}

CommandReply remove_at(MenuArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(position, args.integer("position", 0, std::numeric_limits<std::int64_t>::max()));
  return with_state(
      area, request,
      [&](PageState& state) -> CommandReply {
        AREA_TRY(menu, container_of(state, rid));
        // An out-of-range position is not an error: the reply is null and nothing changes. For
        // example, 3 items and position 3 give null.
        if (static_cast<std::uint64_t>(position) >= menu->items.size()) {
          return nlohmann::json();
        }
        auto it = menu->items.begin() + static_cast<std::ptrdiff_t>(position);
        // Described before erasing, because the iterator is invalid afterwards.
        nlohmann::json removed = describe(**it);
        menu->items.erase(it);
        return removed;
      },
      Refresh::menu_bar);
}

// Lists direct children only, in menu order.
CommandReply items(MenuArea& area, ServiceRequest& request) {
  AREA_TRY(rid, AreaArgs(request).rid());
  return with_state(area, request, [&](PageState& state) -> CommandReply {
    AREA_TRY(menu, container_of(state, rid));
    nlohmann::json list = nlohmann::json::array();
    for (const auto& item : menu->items) {
      list.push_back(describe(*item));
    }
    return list;
  });
}

// Pre-order search: an item is compared before its own children, so the first match in menu order
// wins. The menu passed in is never compared itself.
const MenuEntry* find_by_id(const MenuEntry& menu, std::string_view id) {
  for (const auto& item : menu.items) {
    if (item->id == id) {
      return item.get();
    }
    if (const MenuEntry* deeper = find_by_id(*item, id)) {
      return deeper;
    }
  }
  return nullptr;
}

// An id that matches nothing replies null instead of failing.
CommandReply get(MenuArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(id, args.text("id"));
  return with_state(area, request, [&](PageState& state) -> CommandReply {
    AREA_TRY(menu, container_of(state, rid));
    const MenuEntry* found = find_by_id(*menu, id);
    return found != nullptr ? describe(*found) : nlohmann::json();
  });
}

// "at" is optional, and without it the backend gets nullopt. When given, it must be a map with
// numeric x and y, checked before the window state is entered.
CommandReply popup(MenuArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(at_value, args.find("at"));
  std::optional<std::pair<double, double>> at;
  if (at_value != nullptr) {
    if (!at_value->is_object()) {
      return fail(wrong_type_text("at", request.command, *at_value, "a map"));
    }
    auto coordinate = [&](const char* key) -> Result<double> {
      auto found = at_value->find(key);
      if (found == at_value->end() || !found->is_number()) {
        return fail(invalid_args_text("at", request.command, fill_braces("expected a number for `{}`", {key})));
      }
      return found->get<double>();
    };
    AREA_TRY(x, coordinate("x"));
    AREA_TRY(y, coordinate("y"));
    at = std::pair{x, y};
  }
  return with_state(area, request, [&](PageState& state) -> CommandReply {
    AREA_TRY(menu, container_of(state, rid));
    AREA_CHECK(area.context.backend->popup_menu(request.window_label, menu, at,
                                                page_menu_click(area.context, request.window_label)));
    return nlohmann::json();
  });
}

// Builds a fixed menu with an application-named submenu (About, Hide, Quit) and a Window submenu
// (Minimize, Close Window). Each item is predefined, with its action as its id.
CommandReply create_default(MenuArea& area, ServiceRequest& request) {
  const std::string& name = area.context.identity.name;
  struct Standard {
    std::string text;
    std::string_view action;
  };
  const std::vector<std::pair<std::string, std::vector<Standard>>> submenus = {
      {name, {{"About " + name, "about"}, {"Hide " + name, "hide"}, {"Quit " + name, "quit"}}},
      {"Window", {{"Minimize", "minimize"}, {"Close Window", "close-window"}}},
  };
  return with_state(area, request, [&](PageState& state) -> CommandReply {
    // Counted first, so that a full table gets the limit's error with nothing added.
    if (state.resources.size() + 8 > MAX_PAGE_RESOURCES) {
      return fail(fill_braces("too many resources in window `{}`: at most {}",
                              {request.window_label, std::to_string(MAX_PAGE_RESOURCES)}));
    }
    auto add = [&](std::shared_ptr<MenuEntry> entry) -> std::shared_ptr<MenuEntry> {
      // Predefined items already carry their action as their id, so only the submenus and the top
      // menu take their rid as id.
      if (auto rid = state.resources.add_menu_entry(entry); rid && entry->id.empty()) {
        entry->id = std::to_string(*rid);
      }
      return entry;
    };
    auto menu = std::make_shared<MenuEntry>();
    menu->kind = MenuKind::menu;
    for (const auto& [title, standards] : submenus) {
      auto submenu = std::make_shared<MenuEntry>();
      submenu->kind = MenuKind::submenu;
      submenu->text = title;
      for (const Standard& standard : standards) {
        auto item = std::make_shared<MenuEntry>();
        item->kind = MenuKind::predefined;
        item->text = standard.text;
        item->action = standard.action;
        item->id = standard.action;
        submenu->items.push_back(add(item));
      }
      menu->items.push_back(add(submenu));
    }
    return describe(*add(menu));
  });
}

// Installs the menu as the window menu of the label own_window gives, then records it on the
// calling window's state so that later changes refresh it.
CommandReply set_as_window_menu(MenuArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(label, detail::own_window(args, request));
  return with_state(area, request, [&](PageState& state) -> CommandReply {
    AREA_TRY(menu, container_of(state, rid));
    AREA_CHECK(area.context.backend->set_window_menu(label, menu, page_menu_click(area.context, label)));
    // Recorded only after the backend accepts it, so a failed set keeps the previous menu bar as
    // the refresh target.
    state.window_menu = menu;
    return nlohmann::json();
  });
}

// The application's menus of another system; a submenu is checked all the
// same, so the page learns of a wrong id.
CommandReply app_submenu_elsewhere(MenuArea& area, ServiceRequest& request) {
  AREA_TRY(rid, AreaArgs(request).rid());
  return with_state(area, request, [&](PageState& state) -> CommandReply {
    AREA_CHECK(container_of(state, rid));
    return nlohmann::json();
  });
}

// Works on every kind, separators included.
CommandReply text(MenuArea& area, ServiceRequest& request) {
  AREA_TRY(rid, AreaArgs(request).rid());
  return with_state(area, request, [&](PageState& state) -> CommandReply {
    AREA_TRY(entry, entry_of(state, rid));
    return entry->text;
  });
}

CommandReply set_text(MenuArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(value, args.text("text"));
  return with_state(
      area, request,
      [&](PageState& state) -> CommandReply {
        AREA_TRY(entry, entry_of(state, rid));
        entry->text = value;
        return nlohmann::json();
      },
      Refresh::menu_bar);
}

CommandReply is_enabled(MenuArea& area, ServiceRequest& request) {
  AREA_TRY(rid, AreaArgs(request).rid());
  return with_state(area, request, [&](PageState& state) -> CommandReply {
    AREA_TRY(entry, entry_of(state, rid));
    return entry->enabled;
  });
}

CommandReply set_enabled(MenuArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(value, args.flag("enabled"));
  return with_state(
      area, request,
      [&](PageState& state) -> CommandReply {
        AREA_TRY(entry, entry_of(state, rid));
        entry->enabled = value;
        return nlohmann::json();
      },
      Refresh::menu_bar);
}

CommandReply set_accelerator(MenuArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(value, args.optional_text("accelerator"));
  if (value) {
    AREA_CHECK(menu_accelerator(*value));
  }
  return with_state(
      area, request,
      [&](PageState& state) -> CommandReply {
        // An absent accelerator clears it, and that change also refreshes the menu bar.
        AREA_TRY(entry, entry_of(state, rid));
        entry->accelerator = value;
        return nlohmann::json();
      },
      Refresh::menu_bar);
}

CommandReply is_checked(MenuArea& area, ServiceRequest& request) {
  AREA_TRY(rid, AreaArgs(request).rid());
  return with_state(area, request, [&](PageState& state) -> CommandReply {
    // Only check items have a checked state, and any other entry fails with "a check item".
    AREA_TRY(entry, entry_of_kind<MenuKind::check>(state, rid, "a check item"));
    return entry->checked;
  });
}

CommandReply set_checked(MenuArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(value, args.flag("checked"));
  return with_state(
      area, request,
      [&](PageState& state) -> CommandReply {
        AREA_TRY(entry, entry_of_kind<MenuKind::check>(state, rid, "a check item"));
        entry->checked = value;
        return nlohmann::json();
      },
      Refresh::menu_bar);
}

CommandReply set_icon(MenuArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(icon, args.optional_rid("icon"));
  return with_state(
      area, request,
      [&](PageState& state) -> CommandReply {
        AREA_TRY(entry, entry_of_kind<MenuKind::icon>(state, rid, "an icon item"));
        // An absent icon argument leaves image null, which clears the item's icon.
        std::shared_ptr<const ImageData> image;
        if (icon) {
          AREA_TRY(found, state.resources.image(*icon));
          image = found;
        }
        entry->icon = image;
        return nlohmann::json();
      },
      Refresh::menu_bar);
}

// Command names mapped to their handlers, searched by run_area_command for each request.
constexpr std::pair<std::string_view, detail::AreaCommand<MenuArea>> kCommands[] = {
    {"new", &new_entry},
    {"append", &add_items<Where::back>},
    {"prepend", &add_items<Where::front>},
    {"insert", &add_items<Where::at>},
    {"remove", &remove},
    {"remove_at", &remove_at},
    {"items", &items},
    {"get", &get},
    {"popup", &popup},
    {"create_default", &create_default},
    // Linux has no menu bar of the application apart from the windows'
    // own, and a page changes only its own window.
    {"set_as_app_menu", &set_as_window_menu},
    {"set_as_window_menu", &set_as_window_menu},
    {"text", &text},
    {"set_text", &set_text},
    {"is_enabled", &is_enabled},
    {"set_enabled", &set_enabled},
    {"set_accelerator", &set_accelerator},
    {"set_as_windows_menu_for_app", &app_submenu_elsewhere},
    {"set_as_help_menu_for_app", &app_submenu_elsewhere},
    {"is_checked", &is_checked},
    {"set_checked", &set_checked},
    {"set_icon", &set_icon},
};

}  // namespace

// The returned handler holds the area by shared pointer, so every call through it uses one and the
// same context.
ServiceHandler menu_commands(AreaContext context) {
  auto area = std::make_shared<MenuArea>(MenuArea{std::move(context)});
  return [area](ServiceRequest& request) { return detail::run_area_command(kCommands, *area, request); };
}

}  // namespace platform
