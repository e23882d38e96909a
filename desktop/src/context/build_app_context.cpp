// The compiled-in application context, built once at start-up from constants.
#include "context/app_context.hpp"

#include "context/context_constants.hpp"
#include "context/embedded_assets.hpp"
#include "platform/page_api_scripts.hpp"

namespace quandor {

namespace {

// Every value comes from compiled-in constants, so nothing here can fail. The security block is
// left at its defaults, and the deep-link scheme is the only plugin setting added.
platform::AppSettings build_settings() {
  platform::AppSettings settings;
  settings.product_name = std::string(context::PRODUCT_NAME);
  settings.version = std::string(context::VERSION_TEXT);
  settings.identifier = std::string(context::IDENTIFIER);

  settings.global_page_api = true;
  settings.macos_private_api = false;
  settings.gtk_application_id = false;
  settings.security = platform::SecuritySettings{};  // no policy, no freezing, no isolation, no headers, no file scheme

  settings.frontend_dir = std::string(context::FRONTEND_DIR);
  settings.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                           "icons/icon.ico"};
  settings.license_file = std::string(context::LICENSE_FILE);
  settings.packaging_defaults = platform::PackagingDefaults{
      .macos_minimum_version = "10.13",
      .dmg_window_width = 660,
      .dmg_window_height = 400,
      .dmg_app_x = 180,
      .dmg_app_y = 170,
      .dmg_applications_x = 480,
      .dmg_applications_y = 170,
      .rpm_release = "1",
      .ios_minimum_version = "15.0",
      .android_min_sdk = 24,
  };

  // Inside out: the scheme, the list, {"schemes": ...}, {"desktop": ...}.
  nlohmann::json scheme = std::string(context::DEEP_LINK_SCHEME);
  nlohmann::json schemes = nlohmann::json::array();
  schemes.push_back(std::move(scheme));
  nlohmann::json desktop = nlohmann::json::object();
  desktop["schemes"] = std::move(schemes);
  nlohmann::json deep_link = nlohmann::json::object();
  deep_link["desktop"] = std::move(desktop);
  // Stored under DEEP_LINK_SETTINGS_KEY, the entry reads {"desktop": {"schemes":
  // ["<DEEP_LINK_SCHEME>"]}}, with the scheme as the only element of the list.
  settings.plugin_settings.emplace(std::string(context::DEEP_LINK_SETTINGS_KEY), std::move(deep_link));
  return settings;
}

// The version text is parsed here rather than copied, so an unparsable version stops the whole
// context build; a text such as "0.1.7" parses, while anything platform::parse_semver refuses
// comes back as that error unchanged.
platform::Result<platform::PackageIdentity> build_package(std::string_view version_text) {
  platform::PackageIdentity package;
  package.name = std::string(context::PRODUCT_NAME);
  auto version = platform::parse_semver(version_text);
  if (!version) {
    return platform::fail(version.error());
  }
  package.version = std::move(*version);
  package.authors = "";
  package.description = std::string(context::DESCRIPTION);
  package.package_name = std::string(context::PACKAGE_NAME);
  return package;
}

}  // namespace

// The page is stored as its Brotli stream, exactly as embedded, under the single key
// "/index.html"; no other page is in the table.
platform::AssetTable make_asset_table() {
  platform::AssetTable table;
  table.pages.emplace("/index.html", embedded::SPLASH_PAGE_BROTLI);
  return table;
}

ContextInputs default_context_inputs() {
  return ContextInputs{
      std::string(context::VERSION_TEXT),
      {std::string(context::MAIN_WINDOW_LABEL), std::string(context::SELLER_WINDOW_LABEL)},
      context::service_url_pattern(),
      context::service_www_url_pattern(),
  };
}

// The package identity is built first, then the access list. The first failure is returned as the
// result and no context is assembled. The assets are taken by value and moved into the context, so
// the caller keeps no copy.
platform::Result<platform::AppContext> build_app_context_from(platform::AssetTable assets,
                                                              const ContextInputs& inputs) {
  platform::AppSettings settings = build_settings();
  platform::AssetTable stored_assets = std::move(assets);
  auto package = build_package(inputs.version_text);
  if (!package) {
    return platform::fail(package.error());
  }
  auto access = build_access_list(inputs);
  if (!access) {
    return platform::fail(access.error());
  }

  platform::AppContext context;
  context.settings = std::move(settings);
  context.assets = std::move(stored_assets);
  // 32 × 32 pixels × 4 RGBA bytes = 4096, which is the length of WINDOW_ICON_RGBA; width and
  // height both use WINDOW_ICON_SIZE.
  context.default_window_icon =
      platform::DefaultWindowIcon{embedded::WINDOW_ICON_RGBA, embedded::WINDOW_ICON_SIZE, embedded::WINDOW_ICON_SIZE};
  context.application_icon = std::nullopt;
  context.package = std::move(*package);
  context.access = std::move(*access);
  // This is set after the access list is moved in, so it holds whatever build_access_list
  // produced.
  context.access.own_commands_gated = true;
  // Three page scripts are given, in this order: core, deep link, opener.
  context.page_api_scripts = platform::PageApiScripts{
      {platform::core_page_api_script(), platform::deep_link_page_api_script(), platform::opener_page_api_script()}};
  return context;
}

// This matches ContextBuilder's signature, so it can be passed to build_context_or_exit. It
// supplies default_context_inputs() as the inputs.
platform::Result<platform::AppContext> build_app_context(platform::AssetTable assets) {
  return build_app_context_from(std::move(assets), default_context_inputs());
}

}  // namespace quandor
