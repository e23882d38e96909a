#pragma once
// The shell's own page commands, one service per area. Each factory gives the
// handler that the bridge registers under the area's service name; it
// answers exactly the commands that the application's access list grants and
// leaves every other name to the bridge ("Command {} not found").
#include <map>
#include <memory>
#include <string>

#include "platform/bridge.hpp"
#include "platform/detail/area_backend.hpp"
#include "platform/detail/tray_icon.hpp"
#include "platform/page_resources.hpp"

namespace platform {

// The window shell's own version, as the application-information area reports it.
inline constexpr std::string_view SHELL_VERSION = "0.1.0";

// Events that the shell hands to pages.
inline constexpr std::string_view MENU_ITEM_CLICKED_EVENT = "menu://item-clicked";
inline constexpr std::string_view TRAY_CLICK_EVENT = "tray://click";

struct AppIdentityFacts {
  std::string name;
  std::string version;
  std::string identifier;
};

// What the areas share; the backend and the states outlive every handler.
struct AreaContext {
  detail::AreaBackend* backend = nullptr;
  std::shared_ptr<PageStates> states;
  AppIdentityFacts identity;
  // Shows status-bar icons; none: the icons are kept and shown nowhere.
  detail::TrayIconFactory tray_icons;
};

[[nodiscard]] ServiceHandler app_commands(AreaContext context);
[[nodiscard]] ServiceHandler event_commands(AreaContext context);
[[nodiscard]] ServiceHandler image_commands(AreaContext context);
[[nodiscard]] ServiceHandler menu_commands(AreaContext context);
[[nodiscard]] ServiceHandler path_commands(AreaContext context);
[[nodiscard]] ServiceHandler resources_commands(AreaContext context);
[[nodiscard]] ServiceHandler tray_commands(AreaContext context);
[[nodiscard]] ServiceHandler webview_commands(AreaContext context);
[[nodiscard]] ServiceHandler window_commands(AreaContext context);

// The nine areas above by service name.
[[nodiscard]] std::map<std::string, ServiceHandler, std::less<>> shell_area_services(const AreaContext& context);

// Hands an event of the shell (a menu click) to the pages of one window: every
// callback of that name in the page hears it.
void deliver_shell_event(const AreaContext& context, std::string_view window_label, std::string_view event,
                         const nlohmann::json& payload);

// What a click on a page-built item of a menu of this window does: a check
// item flips, and the window's page hears `MENU_ITEM_CLICKED_EVENT`.
[[nodiscard]] detail::MenuClick page_menu_click(const AreaContext& context, std::string window_label);

// A menu accelerator ("Ctrl+Shift+S", "F5") in GTK's accelerator syntax
// ("<Control><Shift>s"), or "invalid accelerator `{}`".
[[nodiscard]] Result<std::string> menu_accelerator(std::string_view text);

}  // namespace platform
