// The nine areas' default sets, each in its own order.
#include "context/access_data.hpp"

namespace quandor::context {

namespace {

// Each array's stated length must match its initializers: with fewer names, std::array pads the
// rest with empty views, and those would become members of the set.
constexpr std::array<std::string_view, 8> kAppDefaults = {
    "version",         "name",
    "shell_version",   "identifier",
    "bundle_type",     "register_listener",
    "remove_listener", "supports_multiple_windows",
};

constexpr std::array<std::string_view, 4> kEventDefaults = {"listen", "unlisten", "emit", "emit_to"};

constexpr std::array<std::string_view, 5> kImageDefaults = {"new", "from_bytes", "from_path", "rgba", "size"};

// Twenty-two names; a name added here must also raise the array length.
constexpr std::array<std::string_view, 22> kMenuDefaults = {
    "new",
    "append",
    "prepend",
    "insert",
    "remove",
    "remove_at",
    "items",
    "get",
    "popup",
    "create_default",
    "set_as_app_menu",
    "set_as_window_menu",
    "text",
    "set_text",
    "is_enabled",
    "set_enabled",
    "set_accelerator",
    "set_as_windows_menu_for_app",
    "set_as_help_menu_for_app",
    "is_checked",
    "set_checked",
    "set_icon",
};

constexpr std::array<std::string_view, 8> kPathDefaults = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute",
};

constexpr std::array<std::string_view, 1> kResourcesDefaults = {"close"};

constexpr std::array<std::string_view, 12> kTrayDefaults = {
    "new",
    "get_by_id",
    "remove_by_id",
    "set_icon",
    "set_menu",
    "set_tooltip",
    "set_title",
    "set_visible",
    "set_temp_dir_path",
    "set_icon_as_template",
    "set_icon_with_template",
    "set_show_menu_on_left_click",
};

constexpr std::array<std::string_view, 4> kWebviewDefaults = {
    "get_all_webviews",
    "webview_position",
    "webview_size",
    "internal_toggle_devtools",
};

// Twenty-eight names. Like the other sets, these feed both the area's default set and one grant
// each.
constexpr std::array<std::string_view, 28> kWindowDefaults = {
    "get_all_windows",    "scale_factor",
    "inner_position",     "outer_position",
    "inner_size",         "outer_size",
    "is_fullscreen",      "is_minimized",
    "is_maximized",       "is_focused",
    "is_decorated",       "is_resizable",
    "is_maximizable",     "is_minimizable",
    "is_closable",        "is_visible",
    "is_enabled",         "title",
    "current_monitor",    "primary_monitor",
    "monitor_from_point", "available_monitors",
    "cursor_position",    "theme",
    "is_always_on_top",   "activity_name",
    "scene_identifier",   "internal_toggle_maximize",
};

}  // namespace

// The spans point at the namespace-scope arrays above, which live for the whole program.
// build_access_list pairs entry i with the shell's area i by index, so this order must match the
// shell's area table.
const std::array<AreaDefaults, 9> AREA_DEFAULTS = {{
    {"app", kAppDefaults},
    {"event", kEventDefaults},
    {"image", kImageDefaults},
    {"menu", kMenuDefaults},
    {"path", kPathDefaults},
    {"resources", kResourcesDefaults},
    {"tray", kTrayDefaults},
    {"webview", kWebviewDefaults},
    {"window", kWindowDefaults},
}};

}  // namespace quandor::context
