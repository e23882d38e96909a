// The composition that both backends share: services, gate, key, bridge,
// script order and task runtime, from the program's configuration and the
// context.
#include "platform/detail/shell_services.hpp"

#include "platform/page_api_scripts.hpp"
#include "platform/shell_areas.hpp"
#include "platform/shell_commands.hpp"

namespace platform::detail {

// The result is the data home and the identifier joined by one '/'; for example, "data" and "id"
// give "data/id". An empty identifier is an error.
Result<std::string> app_data_folder(std::string_view data_home, std::string_view identifier) {
  if (identifier.empty()) {
    return fail("the application has no identifier");
  }
  std::string folder(data_home);
  folder += '/';
  folder += identifier;
  return folder;
}

Result<ShellServices> build_shell_services(const ShellConfig& config, AppContext& context,
                                           ShellServicesOptions options) {
  ShellServices out;
  ServiceHandlers services;
  if (config.deep_link_service) {
    auto service = DeepLinkService::from_settings(context.settings.plugin_settings, options.launch_args);
    if (!service) {
      return fail("deep-link service: " + service.error());
    }
    out.deep_link = std::make_shared<const DeepLinkService>(std::move(*service));
    // The handler holds its own shared_ptr, so the service stays alive as long as the bridge keeps
    // the handler.
    services.emplace(std::string(DEEP_LINK_SERVICE),
                     [service = out.deep_link](ServiceRequest& r) { return service->handle(r); });
  }
  if (config.link_opener) {
    // The link opener reads `context.access` here, which must happen before the access list is
    // moved into the gate below.
    auto opener = LinkOpener::from_access_list(context.access, std::move(options.open_link));
    if (!opener) {
      return fail("link opener: " + opener.error());
    }
    out.link_opener = std::make_shared<const LinkOpener>(std::move(*opener));
    services.emplace(std::string(LINK_OPENER_SERVICE),
                     [service = out.link_opener](ServiceRequest& r) { return service->handle(r); });
  }
  if (options.areas != nullptr) {
    // Area commands are added only when an area backend is given. A missing `page_states` gets a
    // fresh, empty PageStates. The package name, or the product name when that is empty, serves as
    // the name. The package version, or the settings version when the package version is a default
    // SemVer, serves as the version.
    AreaContext areas{
        options.areas, options.page_states ? options.page_states : std::make_shared<PageStates>(),
        AppIdentityFacts{
            context.package.name.empty() ? context.settings.product_name : context.package.name,
            context.package.version == SemVer{} ? context.settings.version : to_string(context.package.version),
            context.settings.identifier},
        std::move(options.tray_icons)};
    // std::map::merge leaves keys that already exist in `services` untouched. On a name clash, the
    // deep-link and link-opener handlers therefore win over an area.
    services.merge(shell_area_services(areas));
  }
  out.gate = std::make_unique<AccessGate>(std::move(context.access));
  // One invoke key serves both the bridge and every page script. Failing to make it fails the
  // whole build.
  auto key = make_invoke_key();
  if (!key) {
    return fail(key.error());
  }
  out.bridge = std::make_unique<Bridge>(BridgeSetup{
      .gate = out.gate.get(),
      .invoke_key = *key,
      .command_handler = config.command_handler,
      .services = std::move(services),
  });

  if (out.link_opener) {
    // The opener's click script comes first, followed by the page API scripts in their listed
    // order, each filled with the key.
    out.scripts.push_back(fill_page_script(opener_click_script(), *key));
  }
  if (context.page_api_scripts) {
    for (std::string_view script : context.page_api_scripts->scripts) {
      out.scripts.push_back(fill_page_script(script, *key));
    }
  }
  // With zero task threads, no task runtime is created.
  if (options.task_threads > 0) {
    out.tasks = std::make_unique<TaskRuntime>(options.task_threads, options.blocking_threads);
  }
  return out;
}

}  // namespace platform::detail
