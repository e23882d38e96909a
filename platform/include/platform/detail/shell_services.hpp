#pragma once
// The shell's portable composition, built once before any window: the
// deep-link service, the link opener, the access gate, this run's invocation
// key, the bridge with its services by name, the order of the scripts every
// web view gets, and the task runtime. Both backends build it the same way
// and only render what it holds.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/access_check.hpp"
#include "platform/app_context.hpp"
#include "platform/bridge.hpp"
#include "platform/deep_link_service.hpp"
#include "platform/detail/area_backend.hpp"
#include "platform/detail/tray_icon.hpp"
#include "platform/link_opener.hpp"
#include "platform/page_resources.hpp"
#include "platform/result.hpp"
#include "platform/shell_builder.hpp"
#include "platform/tasks.hpp"

namespace platform::detail {

struct ShellServicesOptions {
  std::vector<std::string> launch_args;  // the program path first
  LinkOpener::OpenFn open_link;          // none: the system's default handler
  // No task threads: no runtime; the backend runs tasks its own way.
  std::size_t task_threads = 0;
  std::size_t blocking_threads = 0;
  // The backend of the shell's own command areas, and the pages' states;
  // without a backend the areas implement no command.
  AreaBackend* areas = nullptr;
  std::shared_ptr<PageStates> page_states;
  TrayIconFactory tray_icons;  // none: status-bar icons are kept, shown nowhere
};

struct ShellServices {
  std::shared_ptr<const DeepLinkService> deep_link;  // present when the program registered it
  std::shared_ptr<const LinkOpener> link_opener;     // present when the program registered it
  std::unique_ptr<AccessGate> gate;                  // held apart, so the bridge's pointer survives a move
  std::unique_ptr<Bridge> bridge;
  // The services' own scripts first, then the page API scripts; key filled in.
  std::vector<std::string> scripts;
  std::unique_ptr<TaskRuntime> tasks;
};

// The application's own data folder under the user's data folder (on this
// system $XDG_DATA_HOME, or ~/.local/share): one folder named by the identifier.
[[nodiscard]] Result<std::string> app_data_folder(std::string_view data_home, std::string_view identifier);

// Takes the access list out of `context`; the rest of it stays with the backend.
[[nodiscard]] Result<ShellServices> build_shell_services(const ShellConfig& config, AppContext& context,
                                                         ShellServicesOptions options);

}  // namespace platform::detail
