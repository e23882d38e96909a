#pragma once
// The text forms that belong to this window shell.
#include <string_view>

namespace platform {

// Scheme under which the shell serves the application's own pages.
inline constexpr std::string_view SHELL_PAGE_SCHEME = "webshell";
// The shell's file-serving scheme (switched off by the settings, still named).
inline constexpr std::string_view SHELL_FILE_SCHEME = "webshell-asset";
// Scheme of the command channel that pages post their calls to.
inline constexpr std::string_view SHELL_IPC_SCHEME = "webshell-ipc";
// Name of the global page object that the page API scripts define.
inline constexpr std::string_view SHELL_PAGE_GLOBAL = "__WEBSHELL__";
// Service command keys: prefix, service name, separator, command name.
inline constexpr std::string_view SHELL_SERVICE_PREFIX = "service:";
inline constexpr char SHELL_SERVICE_SEPARATOR = '|';

}  // namespace platform
