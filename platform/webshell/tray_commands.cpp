// The status-bar icon area: icons that a page makes, kept in its window's
// resource table with their state. A backend shows them (on Linux a
// StatusNotifierItem); without one, or without a status bar on the desktop,
// the commands still succeed and the state is kept.
#include <limits>
#include <memory>
#include <optional>

#include "area_common.hpp"

namespace platform {

namespace {

using detail::AreaArgs;
using detail::TrayIconState;
using detail::TrayMenuEntry;
using detail::TrayMenuKind;

// Names the resource kind in errors when a rid given to a command is missing or is not an icon.
constexpr std::string_view kWhat = "a status-bar icon";

// One icon: what the page set, the menu it shows, and its place on the bar.
class TrayIcon final : public PageObject {
 public:
  // The whole of this is handed to the host on every change; the id is filled in only after the
  // icon has its rid.
  TrayIconState state;
  // Null when the icon has no menu; state.has_menu is kept equal to whether this is set.
  std::shared_ptr<MenuEntry> menu;
  std::unique_ptr<detail::TrayIconHost> host;  // gone with the icon: it leaves the bar

  // Called by with_icon after a command succeeds; without a host the new state is only kept, not
  // shown.
  void changed() const {
    if (host) {
      host->update(state);
    }
  }
};

// One per handler made by tray_commands, shared by every command that handler runs.
struct TrayArea {
  AreaContext context;
};

// The reply of new and get_by_id; an icon made without an id at rid 7 gives {"rid":7,"id":"7"}.
nlohmann::json describe(ResourceId rid, const TrayIcon& icon) { return {{"rid", rid}, {"id", icon.state.id}}; }

// The menu as dbusmenu entries: ids are the entries' resource ids, which are
// positive and unique in one window.
std::vector<TrayMenuEntry> menu_entries(const MenuEntry& menu) {
  std::vector<TrayMenuEntry> out;
  for (const auto& item : menu.items) {
    // dbusmenu ids are positive 32-bit numbers, so a null item, rid 0, or a rid too large for
    // int32 is left out, together with everything below it.
    if (!item || item->rid == 0 || item->rid > static_cast<ResourceId>(std::numeric_limits<std::int32_t>::max())) {
      continue;
    }
    TrayMenuEntry entry;
    // Fits because the check above ruled out 0 and anything over the int32 maximum.
    entry.id = static_cast<std::int32_t>(item->rid);
    entry.text = item->text;
    entry.enabled = item->enabled;
    entry.checked = item->checked;
    // An item with no accelerator gets an empty string.
    entry.accelerator = item->accelerator.value_or("");
    // icon and predefined items show as plain items; menu and submenu both become submenus with
    // their own items converted the same way.
    switch (item->kind) {
      case MenuKind::separator:
        entry.kind = TrayMenuKind::separator;
        break;
      case MenuKind::check:
        entry.kind = TrayMenuKind::check;
        break;
      case MenuKind::menu:
      case MenuKind::submenu:
        entry.kind = TrayMenuKind::submenu;
        // Recursion goes as deep as the menu nests.
        entry.children = menu_entries(*item);
        break;
      case MenuKind::item:
      case MenuKind::icon:
      case MenuKind::predefined:
        entry.kind = TrayMenuKind::item;
        break;
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// Depth-first: an item is checked before its children, and the first match in order wins; null
// when nothing in the tree has the rid.
std::shared_ptr<MenuEntry> find_item(const MenuEntry& menu, ResourceId rid) {
  for (const auto& item : menu.items) {
    if (item && item->rid == rid) {
      return item;
    }
    if (item) {
      if (auto inside = find_item(*item, rid)) {
        return inside;
      }
    }
  }
  return nullptr;
}

// Maps the host's click kinds to the page's button names: primary to left, secondary to middle,
// context to right; a value outside these also gives left.
std::string_view button_of(detail::TrayClickKind kind) {
  switch (kind) {
    case detail::TrayClickKind::primary:
      return "left";
    case detail::TrayClickKind::secondary:
      return "middle";
    case detail::TrayClickKind::context:
      return "right";
  }
  return "left";
}

// The area's context as the icon's callbacks keep it: the icon lives in the
// window's page state and was made by the icon factory, so a strong hold on
// either from the icon's own callbacks would keep them all alive for ever.
// The callbacks only hand clicks to pages; they make no icons.
class WeakAreaContext {
 public:
  // Copies the whole context, then drops the strong hold on the page states (keeping only the weak
  // one) and the icon factory, so the copy keeps neither alive.
  explicit WeakAreaContext(const AreaContext& context) : context_(context), states_(context.states) {
    context_.states.reset();
    context_.tray_icons = nullptr;
  }
  // Rebuilds a full context only while the page states still exist; after they are gone it gives
  // nullopt and every callback does nothing.
  [[nodiscard]] std::optional<AreaContext> lock() const {
    std::shared_ptr<PageStates> states = states_.lock();
    if (!states) {
      return std::nullopt;
    }
    AreaContext context = context_;
    context.states = std::move(states);
    return context;
  }

 private:
  AreaContext context_;
  std::weak_ptr<PageStates> states_;
};

// What the icon's host calls back with: clicks on the icon and its menu, and
// the menu's entries. They run on the main thread; the icon may be gone.
detail::TrayIconCallbacks callbacks_for(const TrayArea& area, const std::string& label, ResourceId rid,
                                        const std::weak_ptr<TrayIcon>& weak) {
  // Every callback holds the area weakly and the icon through a weak pointer, so neither the icon
  // nor the page states are kept alive by them.
  detail::TrayIconCallbacks callbacks;
  const WeakAreaContext held(area.context);
  // The event carries the icon's current id and the rid it was made with.
  callbacks.clicked = [held, label, rid, weak](const detail::TrayClick& click) {
    auto icon = weak.lock();
    auto context = held.lock();
    if (!icon || !context) {
      return;
    }
    deliver_shell_event(*context, label, TRAY_CLICK_EVENT,
                        {{"id", icon->state.id},
                         {"rid", rid},
                         {"button", button_of(click.kind)},
                         {"position", {{"x", click.x}, {"y", click.y}}}});
  };
  // Reads the icon's menu under the same per-window lock that set_menu holds while replacing it;
  // an icon without a menu, or one already removed, gives no entries.
  callbacks.menu_entries = [held, label, weak]() -> std::vector<TrayMenuEntry> {
    auto context = held.lock();
    if (!context) {
      return {};
    }
    return context->states->with(label, [&](PageState&) -> std::vector<TrayMenuEntry> {
      auto icon = weak.lock();
      if (!icon || !icon->menu) {
        return {};
      }
      return menu_entries(*icon->menu);
    });
  };
  // entry_id is one of the ids menu_entries gave out, i.e. a resource id; zero or negative ones
  // are ignored.
  callbacks.menu_clicked = [held, label, weak](std::int32_t entry_id) {
    auto context = held.lock();
    if (!context) {
      return;
    }
    std::shared_ptr<MenuEntry> item;
    std::shared_ptr<TrayIcon> icon = weak.lock();
    // The lookup happens under the window's lock; the click itself is delivered after that lock is
    // released.
    context->states->with(label, [&](PageState&) {
      if (icon && icon->menu && entry_id > 0) {
        item = find_item(*icon->menu, static_cast<ResourceId>(entry_id));
      }
    });
    // An id no longer in the icon's menu (the menu may have been replaced since the host read it)
    // is dropped.
    if (!item) {
      return;
    }
    // page_menu_click gives a callable for this window, which is handed the clicked item.
    page_menu_click(*context, label)(item);
    // A check item has flipped: the host shows it so.
    if (icon->host) {
      // icon is non-null here, since an item can only have been found through it.
      icon->host->menu_changed();
    }
  };
  return callbacks;
}

// The icon `rid` of the calling window, for `work` under the window's lock.
template <class F>
CommandReply with_icon(TrayArea& area, const ServiceRequest& request, ResourceId rid, F&& work) {
  // Looks up rid as a TrayIcon under the window's lock; a missing rid or one of another kind fails
  // with kWhat's text before work runs.
  return area.context.states->with(request.window_label, [&](PageState& state) -> CommandReply {
    AREA_TRY(icon, state.resources.object<TrayIcon>(rid, kWhat));
    CommandReply reply = work(state, *icon);
    if (reply) {
      // Only a successful reply pushes the state to the host; failed commands push nothing.
      icon->changed();
    }
    return reply;
  });
}

// Sets the icon's pixels from an image, or none for a null id.
Status take_pixels(PageState& state, std::optional<ResourceId> rid, TrayIconState& into) {
  // A null rid clears the pixels; otherwise width, height and rgba come from the image resource.
  if (!rid) {
    into.icon.reset();
    return {};
  }
  AREA_TRY(image, state.resources.image(*rid));
  // Reached only after the image was found, so a failed lookup leaves the old pixels as they were.
  into.icon.emplace();
  into.icon->width = image->width;
  into.icon->height = image->height;
  into.icon->rgba = image->rgba;
  return {};
}

// A null rid gives an empty pointer, meaning no menu; a rid that is missing or names something
// other than a menu or submenu fails.
Result<std::shared_ptr<MenuEntry>> menu_of(PageState& state, std::optional<ResourceId> rid) {
  if (!rid) {
    return std::shared_ptr<MenuEntry>();
  }
  auto found = state.resources.menu_entry(*rid);
  if (!found) {
    // Another kind of resource is named as what was wanted: a menu.
    return fail(found.error() == ResourceTable::not_found_text(*rid) ? found.error()
                                                                     : ResourceTable::not_a_text(*rid, "a menu"));
  }
  std::shared_ptr<MenuEntry> menu = std::move(*found);
  // A menu entry that is a plain, check, icon, separator or predefined item is rejected; only menu
  // and submenu kinds qualify.
  if (menu->kind != MenuKind::menu && menu->kind != MenuKind::submenu) {
    return fail(ResourceTable::not_a_text(*rid, "a menu"));
  }
  return menu;
}

// Scans every icon of the window in the table's order and returns the first whose id matches, with
// its rid.
std::optional<std::pair<ResourceId, std::shared_ptr<TrayIcon>>> icon_by_id(PageState& state, std::string_view id) {
  for (auto& [rid, icon] : state.resources.objects<TrayIcon>()) {
    if (icon->state.id == id) {
      return std::make_pair(rid, icon);
    }
  }
  return std::nullopt;
}

// All arguments are read before the window's lock is taken; defaults are visible true, menu on
// left click true, template false, and empty tooltip and title.
CommandReply new_icon(TrayArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(id, args.optional_text("id"));
  AREA_TRY(icon_rid, args.optional_rid("icon"));
  AREA_TRY(menu_rid, args.optional_rid("menu"));
  AREA_TRY(tooltip, args.optional_text("tooltip"));
  AREA_TRY(title, args.optional_text("title"));
  AREA_TRY(visible, args.optional_flag("visible"));
  AREA_TRY(menu_on_left_click, args.optional_flag("show_menu_on_left_click"));
  AREA_TRY(template_mark, args.optional_flag("icon_as_template"));
  AREA_TRY(temp_dir, args.optional_text("temp_dir_path"));
  return area.context.states->with(request.window_label, [&](PageState& state) -> CommandReply {
    // The duplicate check runs only for an explicit id.
    if (id && icon_by_id(state, *id)) {
      return fail(fill_braces("a status-bar icon `{}` already exists", {*id}));
    }
    auto icon = std::make_shared<TrayIcon>();
    // A failure here or in menu_of returns before the icon is added, so nothing is left in the
    // table.
    if (Status pixels = take_pixels(state, icon_rid, icon->state); !pixels) {
      return fail(pixels.error());
    }
    AREA_TRY(menu, menu_of(state, menu_rid));
    icon->menu = std::move(menu);
    icon->state.has_menu = icon->menu != nullptr;
    icon->state.tooltip = tooltip.value_or("");
    icon->state.title = title.value_or("");
    icon->state.visible = visible.value_or(true);
    icon->state.menu_on_left_click = menu_on_left_click.value_or(true);
    icon->state.icon_is_template = template_mark.value_or(false);
    icon->state.temp_dir_path = temp_dir;
    // The icon is added before its host is made, so the rid handed to the callbacks already
    // exists.
    AREA_TRY(rid, state.resources.add(std::shared_ptr<PageObject>(icon)));
    // Without an id the rid becomes the id, e.g. rid 12 gives "12".
    icon->state.id = id ? *id : std::to_string(rid);
    // With no icon factory the icon exists only as kept state.
    if (area.context.tray_icons) {
      // The shared icon converts to the weak pointer the callbacks keep.
      icon->host = area.context.tray_icons(icon->state, callbacks_for(area, request.window_label, rid, icon));
    }
    return describe(rid, *icon);
  });
}

// An id that no icon has gives a null reply, not an error.
CommandReply get_by_id(TrayArea& area, ServiceRequest& request) {
  AREA_TRY(id, AreaArgs(request).text("id"));
  return area.context.states->with(request.window_label, [&](PageState& state) -> CommandReply {
    auto found = icon_by_id(state, id);
    return found ? describe(found->first, *found->second) : nlohmann::json();
  });
}

// Fails when no icon of the calling window has the id.
CommandReply remove_by_id(TrayArea& area, ServiceRequest& request) {
  AREA_TRY(id, AreaArgs(request).text("id"));
  // Taken out under the lock, dropped after it (leaving the bus).
  std::optional<Resource> gone;
  Status removed = area.context.states->with(request.window_label, [&](PageState& state) -> Status {
    auto found = icon_by_id(state, id);
    if (!found) {
      return fail(fill_braces("no status-bar icon `{}`", {id}));
    }
    // Removes the icon from the table; the caller gets the taken resource.
    auto taken = state.resources.take(found->first);
    if (!taken) {
      return fail(taken.error());
    }
    gone = std::move(*taken);
    return {};
  });
  if (!removed) {
    return fail(removed.error());
  }
  // Drops the table's hold outside the lock; if nothing else holds the icon, it and its host are
  // destroyed here.
  gone.reset();
  return nlohmann::json();
}

// Leaving out "icon" clears the icon's pixels.
CommandReply set_icon(TrayArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(image, args.optional_rid("icon"));
  return with_icon(area, request, rid, [&](PageState& state, TrayIcon& icon) -> CommandReply {
    if (Status pixels = take_pixels(state, image, icon.state); !pixels) {
      return fail(pixels.error());
    }
    return nlohmann::json();
  });
}

// Pixels are set first; if the image is bad, the template mark stays unchanged too.
CommandReply set_icon_with_template(TrayArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(image, args.optional_rid("icon"));
  AREA_TRY(mark, args.flag("template"));
  return with_icon(area, request, rid, [&](PageState& state, TrayIcon& icon) -> CommandReply {
    if (Status pixels = take_pixels(state, image, icon.state); !pixels) {
      return fail(pixels.error());
    }
    icon.state.icon_is_template = mark;
    return nlohmann::json();
  });
}

// A missing "menu" removes the icon's menu.
CommandReply set_menu(TrayArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(menu_rid, args.optional_rid("menu"));
  return with_icon(area, request, rid, [&](PageState& state, TrayIcon& icon) -> CommandReply {
    AREA_TRY(menu, menu_of(state, menu_rid));
    // Only swapping one menu for a different one needs menu_changed; adding or removing a menu
    // changes has_menu, which reaches the host through changed().
    const bool replaced = icon.menu != nullptr && menu != nullptr && icon.menu != menu;
    icon.menu = std::move(menu);
    icon.state.has_menu = icon.menu != nullptr;
    if (replaced && icon.host) {
      icon.host->menu_changed();
    }
    return nlohmann::json();
  });
}

// A command that sets one optional text of the state.
template <std::string TrayIconState::*Field>
CommandReply set_text(TrayArea& area, ServiceRequest& request, std::string_view key) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(text, args.optional_text(key));
  return with_icon(area, request, rid, [&](PageState&, TrayIcon& icon) -> CommandReply {
    // An absent text clears the field to an empty string.
    icon.state.*Field = text.value_or("");
    return nlohmann::json();
  });
}

CommandReply set_tooltip(TrayArea& area, ServiceRequest& request) {
  return set_text<&TrayIconState::tooltip>(area, request, "tooltip");
}
CommandReply set_title(TrayArea& area, ServiceRequest& request) {
  return set_text<&TrayIconState::title>(area, request, "title");
}

// A command that sets one flag of the state.
template <bool TrayIconState::*Field>
CommandReply set_flag(TrayArea& area, ServiceRequest& request, std::string_view key) {
  // Unlike the texts, the flag is required.
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(value, args.flag(key));
  return with_icon(area, request, rid, [&](PageState&, TrayIcon& icon) -> CommandReply {
    icon.state.*Field = value;
    return nlohmann::json();
  });
}

CommandReply set_visible(TrayArea& area, ServiceRequest& request) {
  return set_flag<&TrayIconState::visible>(area, request, "visible");
}
CommandReply set_icon_as_template(TrayArea& area, ServiceRequest& request) {
  return set_flag<&TrayIconState::icon_is_template>(area, request, "template");
}
CommandReply set_show_menu_on_left_click(TrayArea& area, ServiceRequest& request) {
  // The argument key here is "show", not the key new reads.
  return set_flag<&TrayIconState::menu_on_left_click>(area, request, "show");
}

// Unlike the texts, the path stays optional: an absent path clears it to nullopt, not to an empty
// string.
CommandReply set_temp_dir_path(TrayArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(rid, args.rid());
  AREA_TRY(path, args.optional_text("path"));
  return with_icon(area, request, rid, [&](PageState&, TrayIcon& icon) -> CommandReply {
    icon.state.temp_dir_path = path;
    return nlohmann::json();
  });
}

// run_area_command picks the function by the request's command name.
constexpr std::pair<std::string_view, detail::AreaCommand<TrayArea>> kCommands[] = {
    {"new", &new_icon},
    {"get_by_id", &get_by_id},
    {"remove_by_id", &remove_by_id},
    {"set_icon", &set_icon},
    {"set_menu", &set_menu},
    {"set_tooltip", &set_tooltip},
    {"set_title", &set_title},
    {"set_visible", &set_visible},
    {"set_temp_dir_path", &set_temp_dir_path},
    {"set_icon_as_template", &set_icon_as_template},
    {"set_icon_with_template", &set_icon_with_template},
    {"set_show_menu_on_left_click", &set_show_menu_on_left_click},
};

}  // namespace

// The handler and every copy of it share one TrayArea.
ServiceHandler tray_commands(AreaContext context) {
  auto area = std::make_shared<TrayArea>(TrayArea{std::move(context)});
  return [area](ServiceRequest& request) { return detail::run_area_command(kCommands, *area, request); };
}

}  // namespace platform
