#pragma once
// The fixed contents of the access list: the program's commands, the nine
// areas' default sets and the two services' sets.
#include <array>
#include <span>
#include <string_view>

namespace quandor::context {

// The program's page commands, in byte order.
inline constexpr std::array<std::string_view, 5> PAGE_COMMANDS = {
    "abrir_fila", "baixar_atualizacao", "impressoras", "imprimir_termica", "versao_do_app",
};

// Each area's default set, by command name, in the set's own order; the
// areas in the order of the shell's area table.
struct AreaDefaults {
  std::string_view service;
  std::span<const std::string_view> members;
};
extern const std::array<AreaDefaults, 9> AREA_DEFAULTS;

// The order in which the umbrella set names the nine default sets.
inline constexpr std::array<std::string_view, 9> UMBRELLA_ORDER = {
    "path", "event", "window", "webview", "app", "image", "resources", "menu", "tray",
};

}  // namespace quandor::context
