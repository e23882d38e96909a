#pragma once
// The shell's names for its permission sets, its nine command areas and the
// commands of its services. Both the access list that the program builds and
// the shell's own dispatch and page API scripts use these texts.
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell_names.hpp"

namespace platform {

// Set keys: the program's own set sorts first, then the umbrella set of the
// nine areas and the areas ("api:<area>"), then the two services.
inline constexpr std::string_view APP_SET_KEY = "__app__";
inline constexpr std::string_view CORE_SET_KEY = "api";
inline constexpr std::string_view DEFAULT_SET_NAME = "default";
// Joins a set key and a set name, as the umbrella set names its members.
inline constexpr char SET_NAME_SEPARATOR = ':';

// The deep-link service.
inline constexpr std::string_view DEEP_LINK_SERVICE = "deep-link";
inline constexpr std::string_view DEEP_LINK_LAUNCH_LINKS = "launch_links";
inline constexpr std::string_view DEEP_LINK_IS_REGISTERED = "is_registered";
inline constexpr std::string_view DEEP_LINK_REGISTER = "register";
inline constexpr std::string_view DEEP_LINK_UNREGISTER = "unregister";

// The link opener; its name also keys its global scope.
inline constexpr std::string_view LINK_OPENER_SERVICE = "link-opener";
inline constexpr std::string_view OPENER_OPEN_PATH = "open_path";
inline constexpr std::string_view OPENER_OPEN_URL = "open_url";
inline constexpr std::string_view OPENER_REVEAL_IN_FOLDER = "reveal_in_folder";
inline constexpr std::string_view OPENER_DEFAULT_URLS_PERMISSION = "allow-default-urls";

// The channel-data fetch that the shell answers itself; exempt from the check.
inline constexpr std::string_view CHANNEL_SERVICE = "channel";
inline constexpr std::string_view CHANNEL_FETCH = "fetch";
inline constexpr std::string_view CHANNEL_FETCH_COMMAND_KEY = "service:channel|fetch";

// The per-run invocation key travels in this request header of every call.
inline constexpr std::string_view INVOKE_KEY_HEADER = "webshell-invoke-key";

// "service:" + service + "|" + command
inline std::string service_command_key(std::string_view service, std::string_view command) {
  std::string key(SHELL_SERVICE_PREFIX);
  key += service;
  key += SHELL_SERVICE_SEPARATOR;
  key += command;
  return key;
}

// One of the nine command areas: its set key ("api:" + service), the service
// name that its command keys carry, and its command names in byte order.
struct ShellArea {
  std::string_view set_key;
  std::string_view service;
  std::span<const std::string_view> commands;
};

namespace detail {

inline constexpr std::array<std::string_view, 16> APP_AREA_COMMANDS = {
    "app_hide",
    "app_show",
    "bundle_type",
    "default_window_icon",
    "exit",
    "fetch_data_store_identifiers",
    "identifier",
    "name",
    "register_listener",
    "remove_data_store",
    "remove_listener",
    "set_app_theme",
    "set_dock_visibility",
    "shell_version",
    "supports_multiple_windows",
    "version",
};

inline constexpr std::array<std::string_view, 4> EVENT_AREA_COMMANDS = {"emit", "emit_to", "listen", "unlisten"};

inline constexpr std::array<std::string_view, 5> IMAGE_AREA_COMMANDS = {"from_bytes", "from_path", "new", "rgba",
                                                                        "size"};

inline constexpr std::array<std::string_view, 22> MENU_AREA_COMMANDS = {
    "append",
    "create_default",
    "get",
    "insert",
    "is_checked",
    "is_enabled",
    "items",
    "new",
    "popup",
    "prepend",
    "remove",
    "remove_at",
    "set_accelerator",
    "set_as_app_menu",
    "set_as_help_menu_for_app",
    "set_as_window_menu",
    "set_as_windows_menu_for_app",
    "set_checked",
    "set_enabled",
    "set_icon",
    "set_text",
    "text",
};

inline constexpr std::array<std::string_view, 8> PATH_AREA_COMMANDS = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory",
};

inline constexpr std::array<std::string_view, 1> RESOURCES_AREA_COMMANDS = {"close"};

inline constexpr std::array<std::string_view, 12> TRAY_AREA_COMMANDS = {
    "get_by_id",
    "new",
    "remove_by_id",
    "set_icon",
    "set_icon_as_template",
    "set_icon_with_template",
    "set_menu",
    "set_show_menu_on_left_click",
    "set_temp_dir_path",
    "set_title",
    "set_tooltip",
    "set_visible",
};

inline constexpr std::array<std::string_view, 18> WEBVIEW_AREA_COMMANDS = {
    "clear_all_browsing_data",
    "create_webview",
    "create_webview_window",
    "get_all_webviews",
    "internal_toggle_devtools",
    "print",
    "reparent",
    "set_webview_auto_resize",
    "set_webview_background_color",
    "set_webview_focus",
    "set_webview_position",
    "set_webview_size",
    "set_webview_zoom",
    "webview_close",
    "webview_hide",
    "webview_position",
    "webview_show",
    "webview_size",
};

inline constexpr std::array<std::string_view, 79> WINDOW_AREA_COMMANDS = {
    "activity_name",
    "available_monitors",
    "center",
    "close",
    "create",
    "current_monitor",
    "cursor_position",
    "destroy",
    "get_all_windows",
    "hide",
    "inner_position",
    "inner_size",
    "internal_toggle_maximize",
    "is_always_on_top",
    "is_closable",
    "is_decorated",
    "is_enabled",
    "is_focused",
    "is_fullscreen",
    "is_maximizable",
    "is_maximized",
    "is_minimizable",
    "is_minimized",
    "is_resizable",
    "is_visible",
    "maximize",
    "minimize",
    "monitor_from_point",
    "outer_position",
    "outer_size",
    "primary_monitor",
    "request_user_attention",
    "scale_factor",
    "scene_identifier",
    "set_always_on_bottom",
    "set_always_on_top",
    "set_background_color",
    "set_badge_count",
    "set_badge_label",
    "set_closable",
    "set_content_protected",
    "set_cursor_grab",
    "set_cursor_icon",
    "set_cursor_position",
    "set_cursor_visible",
    "set_decorations",
    "set_effects",
    "set_enabled",
    "set_focus",
    "set_focusable",
    "set_fullscreen",
    "set_fullscreen_on_monitor",
    "set_icon",
    "set_ignore_cursor_events",
    "set_max_size",
    "set_maximizable",
    "set_min_size",
    "set_minimizable",
    "set_overlay_icon",
    "set_position",
    "set_progress_bar",
    "set_resizable",
    "set_shadow",
    "set_simple_fullscreen",
    "set_size",
    "set_size_constraints",
    "set_skip_taskbar",
    "set_theme",
    "set_title",
    "set_title_bar_style",
    "set_visible_on_all_workspaces",
    "show",
    "start_dragging",
    "start_resize_dragging",
    "theme",
    "title",
    "toggle_maximize",
    "unmaximize",
    "unminimize",
};

}  // namespace detail

// The nine areas in the order of their set keys.
inline constexpr std::array<ShellArea, 9> SHELL_AREAS = {{
    {"api:app", "app", detail::APP_AREA_COMMANDS},
    {"api:event", "event", detail::EVENT_AREA_COMMANDS},
    {"api:image", "image", detail::IMAGE_AREA_COMMANDS},
    {"api:menu", "menu", detail::MENU_AREA_COMMANDS},
    {"api:path", "path", detail::PATH_AREA_COMMANDS},
    {"api:resources", "resources", detail::RESOURCES_AREA_COMMANDS},
    {"api:tray", "tray", detail::TRAY_AREA_COMMANDS},
    {"api:webview", "webview", detail::WEBVIEW_AREA_COMMANDS},
    {"api:window", "window", detail::WINDOW_AREA_COMMANDS},
}};

}  // namespace platform
