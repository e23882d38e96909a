// Substitute until the full context lands: the identity values alone.
#include "context/app_context.hpp"

namespace quandor {

platform::AssetTable make_asset_table() { return {}; }

platform::Result<platform::AppContext> build_app_context(platform::AssetTable assets) {
  platform::AppContext context;
  context.settings.product_name = "Vorlix App Quandor";
  context.settings.version = "0.1.7";
  context.settings.identifier = "com.vorlix.quandor";
  context.settings.plugin_settings["deep-link"] = {{"desktop", {{"schemes", {"vorlix-quandor"}}}}};
  context.assets = std::move(assets);
  context.package.name = "Vorlix App Quandor";
  context.package.version = platform::SemVer{0, 1, 7, {}, {}};
  context.package.package_name = "vorlix-quandor";
  return context;
}

}  // namespace quandor
