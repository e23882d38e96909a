// The shell's eight command areas registered by name, the hand-over of the
// shell's own events to pages, and menu accelerators.
#include "platform/shell_areas.hpp"

#include <algorithm>
#include <cctype>

#include "platform/ascii.hpp"
#include "platform/braces.hpp"
#include "platform/event_bus.hpp"

namespace platform {

// Each handler is built from its own copy of the context and registered under its area's name. The
// transparent comparator lets callers look a handler up by string_view.
std::map<std::string, ServiceHandler, std::less<>> shell_area_services(const AreaContext& context) {
  std::map<std::string, ServiceHandler, std::less<>> services;
  services.emplace("app", app_commands(context));
  services.emplace("event", event_commands(context));
  services.emplace("image", image_commands(context));
  services.emplace("menu", menu_commands(context));
  services.emplace("path", path_commands(context));
  services.emplace("resources", resources_commands(context));
  services.emplace("tray", tray_commands(context));
  services.emplace("webview", webview_commands(context));
  services.emplace("window", window_commands(context));
  return services;
}

void deliver_shell_event(const AreaContext& context, std::string_view window_label, std::string_view event,
                         const nlohmann::json& payload) {
  // The payload is serialized to JSON text and wrapped by page_event_script into a script that the
  // backend runs in that window.
  context.backend->deliver(window_label, page_event_script(event, payload.dump()));
}

detail::MenuClick page_menu_click(const AreaContext& context, std::string window_label) {
  // The context and the label are captured by value, so the handler outlives the caller's copies.
  return [context, window_label = std::move(window_label)](const std::shared_ptr<MenuEntry>& item) {
    // A null item, a predefined item or a separator sends no event.
    if (!item || item->kind == MenuKind::predefined || item->kind == MenuKind::separator) {
      return;
    }
    if (item->kind == MenuKind::check) {
      // A check item flips its state before the event goes out.
      item->checked = !item->checked;
    }
    // The page receives both the item's own id and the rid that add_menu_entry wrote into it.
    deliver_shell_event(context, window_label, MENU_ITEM_CLICKED_EVENT, {{"id", item->id}, {"rid", item->rid}});
  };
}

namespace {

std::string lower(std::string_view text) { return ascii_lower(text); }

// A key name in GTK's spelling, or empty for one it lacks.
std::string gtk_key(std::string_view key) {
  // A single letter or digit is lowercased, so "S" becomes "s".
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    return lower(key);
  }
  const std::string name = lower(key);
  // "F1" through "F24", in either case, become "F" and the number. For example, "f12" gives "F12",
  // while "f0" and "f25" give an empty result.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
      std::all_of(name.begin() + 1, name.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    const int number = std::stoi(name.substr(1));
    return number >= 1 && number <= 24 ? "F" + std::to_string(number) : "";
  }
  struct Named {
    std::string_view ours;
    std::string_view gtk;
  };
  static constexpr Named kNamed[] = {
      {"enter", "Return"},  {"return", "Return"},  {"escape", "Escape"},       {"esc", "Escape"},    {"tab", "Tab"},
      {"space", "space"},   {"delete", "Delete"},  {"backspace", "BackSpace"}, {"insert", "Insert"}, {"home", "Home"},
      {"end", "End"},       {"pageup", "Page_Up"}, {"pagedown", "Page_Down"},  {"up", "Up"},         {"down", "Down"},
      {"left", "Left"},     {"right", "Right"},    {"plus", "plus"},           {"minus", "minus"},   {"comma", "comma"},
      {"period", "period"},
  };
  // Other names are matched after lowercasing, so "PageUp" gives "Page_Up". A name not in the
  // table gives an empty result.
  for (const Named& named : kNamed) {
    if (named.ours == name) {
      return std::string(named.gtk);
    }
  }
  return "";
}

}  // namespace

Result<std::string> menu_accelerator(std::string_view text) {
  auto invalid = [&] { return fail(fill_braces("invalid accelerator `{}`", {text})); };
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The text is split at every '+', keeping empty pieces. An empty text yields one empty piece,
  // which the key check then rejects.
  while (start <= text.size()) {
    std::size_t end = text.find('+', start);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  std::string modifiers;
  // Every piece but the last must be a modifier, and each modifier may appear only once. For
  // example, "Ctrl+Control+S" fails because "<Control>" is already there.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string part = lower(parts[i]);
    std::string_view gtk;
    if (part == "ctrl" || part == "control") {
      gtk = "<Control>";
    } else if (part == "shift") {
      gtk = "<Shift>";
    } else if (part == "alt") {
      gtk = "<Alt>";
    } else if (part == "super" || part == "meta") {
      gtk = "<Super>";
    } else {
      return invalid();
    }
    if (modifiers.find(gtk) != std::string::npos) {
      return invalid();
    }
    modifiers += gtk;
  }
  const std::string key = gtk_key(parts.back());
  if (key.empty()) {
    return invalid();
  }
  // For example, "Ctrl+Shift+S" gives "<Control><Shift>s".
  return modifiers + key;
}

}  // namespace platform
