// The compiled-in context as built at start-up: settings, identity, icon,
// page API scripts, and the failures that end the building.
#include <gtest/gtest.h>

#include <cstring>

#include "context/app_context.hpp"
#include "context/embedded_assets.hpp"
#include "platform/page_api_scripts.hpp"

namespace {

platform::AppContext built() {
  auto context = quandor::build_app_context(quandor::make_asset_table());
  EXPECT_TRUE(context) << (context ? "" : context.error());
  return context ? std::move(*context) : platform::AppContext{};
}

TEST(ContextSettings, IdentityPathsAndSwitches) {
  const auto context = built();
  const auto& s = context.settings;
  EXPECT_EQ(s.product_name, "Vorlix App Quandor");
  EXPECT_EQ(s.version, "0.1.7");
  EXPECT_EQ(s.identifier, "com.vorlix.quandor");
  EXPECT_EQ(s.frontend_dir, "../dist");
  EXPECT_TRUE(s.global_page_api);
  EXPECT_FALSE(s.macos_private_api);
  EXPECT_FALSE(s.gtk_application_id);
  EXPECT_TRUE(s.declared_windows.empty());
  EXPECT_EQ(s.bundle_icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                      "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(s.license_file, "../TERMOS-DE-USO.rtf");
  EXPECT_FALSE(s.security.content_security_policy);
  EXPECT_FALSE(s.security.freeze_prototype);
  EXPECT_FALSE(s.security.isolation);
  EXPECT_FALSE(s.security.extra_headers);
  EXPECT_FALSE(s.security.asset_protocol);
  EXPECT_TRUE(s.security.asset_protocol_paths.empty());
  const auto& p = s.packaging_defaults;
  EXPECT_EQ(p.macos_minimum_version, "10.13");
  EXPECT_EQ(std::make_pair(p.dmg_window_width, p.dmg_window_height), std::make_pair(660U, 400U));
  EXPECT_EQ(std::make_pair(p.dmg_app_x, p.dmg_app_y), std::make_pair(180, 170));
  EXPECT_EQ(std::make_pair(p.dmg_applications_x, p.dmg_applications_y), std::make_pair(480, 170));
  EXPECT_EQ(p.rpm_release, "1");
  EXPECT_EQ(p.ios_minimum_version, "15.0");
  EXPECT_EQ(p.android_min_sdk, 24U);
}

TEST(ContextSettings, PluginSettingsHoldOnlyTheDeepLinkScheme) {
  const auto context = built();
  ASSERT_EQ(context.settings.plugin_settings.size(), 1U);
  EXPECT_EQ(context.settings.plugin_settings.at("deep-link").dump(), R"({"desktop":{"schemes":["vorlix-quandor"]}})");
}

TEST(ContextPackage, NameVersionAndDescription) {
  const auto context = built();
  EXPECT_EQ(context.package.name, "Vorlix App Quandor");
  EXPECT_EQ(context.package.version, (platform::SemVer{0, 1, 7, "", ""}));
  EXPECT_EQ(platform::to_string(context.package.version), "0.1.7");
  EXPECT_EQ(context.package.authors, "");
  EXPECT_EQ(context.package.description, "Vorlix App Quandor \xE2\x80\x94 o CRM da loja como programa de mesa");
  EXPECT_EQ(context.package.package_name, "vorlix-quandor");
  EXPECT_TRUE(context.access.own_commands_gated);
}

TEST(ContextIcon, OpaqueWithExactly524BrandBluePixels) {
  const auto context = built();
  ASSERT_TRUE(context.default_window_icon);
  const auto& icon = *context.default_window_icon;
  EXPECT_EQ(icon.width, 32U);
  EXPECT_EQ(icon.height, 32U);
  ASSERT_EQ(icon.rgba.size(), 4096U);
  EXPECT_EQ(icon.rgba.data(), quandor::embedded::WINDOW_ICON_RGBA.data());  // referred to, not copied
  std::size_t opaque = 0;
  std::size_t brand = 0;
  for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
    opaque += icon.rgba[i + 3] == 255;
    brand += icon.rgba[i] == 0x1F && icon.rgba[i + 1] == 0x5F && icon.rgba[i + 2] == 0xBF;
  }
  EXPECT_EQ(opaque, 1024U);
  EXPECT_EQ(brand, 524U);
  EXPECT_FALSE(context.application_icon);
}

TEST(ContextScripts, ThreePageApiScriptsReferredInOrder) {
  const auto context = built();
  ASSERT_TRUE(context.page_api_scripts);
  const auto& scripts = context.page_api_scripts->scripts;
  ASSERT_EQ(scripts.size(), 3U);
  EXPECT_EQ(scripts[0].data(), platform::core_page_api_script().data());
  EXPECT_EQ(scripts[1].data(), platform::deep_link_page_api_script().data());
  EXPECT_EQ(scripts[2].data(), platform::opener_page_api_script().data());
  EXPECT_EQ(scripts[0].size(), platform::core_page_api_script().size());
}

TEST(ContextAssets, TheHandedTableIsKeptUnchanged) {
  const auto context = built();
  ASSERT_EQ(context.assets.pages.size(), 1U);
  const auto& stored = context.assets.pages.at("/index.html");
  EXPECT_EQ(stored.data(), quandor::embedded::SPLASH_PAGE_BROTLI.data());
  EXPECT_EQ(stored.size(), quandor::embedded::SPLASH_PAGE_BROTLI.size());
  EXPECT_TRUE(context.assets.shared_hashes.empty());
  EXPECT_TRUE(context.assets.page_hashes.empty());
}

// Two starts build the same record, field by field.
TEST(ContextBuild, TwoBuildsAreEqual) {
  const auto a = built();
  const auto b = built();
  EXPECT_EQ(a.settings.product_name, b.settings.product_name);
  EXPECT_EQ(a.settings.plugin_settings, b.settings.plugin_settings);
  EXPECT_EQ(a.settings.bundle_icons, b.settings.bundle_icons);
  EXPECT_EQ(a.settings.identifier, b.settings.identifier);
  EXPECT_EQ(a.package.version, b.package.version);
  EXPECT_EQ(a.package.description, b.package.description);
  ASSERT_EQ(a.assets.pages.size(), b.assets.pages.size());
  for (auto ia = a.assets.pages.begin(), ib = b.assets.pages.begin(); ia != a.assets.pages.end(); ++ia, ++ib) {
    EXPECT_EQ(ia->first, ib->first);
    EXPECT_EQ(ia->second.data(), ib->second.data());
    EXPECT_EQ(ia->second.size(), ib->second.size());
  }
  EXPECT_EQ(a.default_window_icon->rgba.data(), b.default_window_icon->rgba.data());
  EXPECT_EQ(a.page_api_scripts->scripts, b.page_api_scripts->scripts);
  EXPECT_EQ(a.access.manifests, b.access.manifests);
  EXPECT_EQ(a.access.global_scopes, b.access.global_scopes);
  EXPECT_EQ(a.access.own_commands_gated, b.access.own_commands_gated);
  ASSERT_EQ(a.access.allowed.size(), b.access.allowed.size());
  for (auto ia = a.access.allowed.begin(), ib = b.access.allowed.begin(); ia != a.access.allowed.end(); ++ia, ++ib) {
    ASSERT_EQ(ia->first, ib->first);
    ASSERT_EQ(ia->second.size(), ib->second.size());
    for (std::size_t i = 0; i < ia->second.size(); ++i) {
      const auto& ea = ia->second[i];
      const auto& eb = ib->second[i];
      ASSERT_EQ(ea.origin.index(), eb.origin.index());
      if (auto* ra = std::get_if<platform::RemoteOrigin>(&ea.origin)) {
        const auto& rb = std::get<platform::RemoteOrigin>(eb.origin);
        EXPECT_EQ(ra->text, rb.text);
        auto ca = platform::url_pattern_components(ra->pattern);
        auto cb = platform::url_pattern_components(rb.pattern);
        EXPECT_EQ(std::tie(ca.protocol, ca.hostname, ca.port, ca.pathname, ca.search, ca.hash),
                  std::tie(cb.protocol, cb.hostname, cb.port, cb.pathname, cb.search, cb.hash));
      }
      ASSERT_EQ(ea.window_patterns.size(), eb.window_patterns.size());
      for (std::size_t k = 0; k < ea.window_patterns.size(); ++k) {
        EXPECT_EQ(ea.window_patterns[k].text(), eb.window_patterns[k].text());
      }
      EXPECT_EQ(ea.scope, eb.scope);
    }
  }
}

struct BadInput {
  std::string name;
  void (*spoil)(quandor::ContextInputs&);
};

class ContextBuildFailure : public testing::TestWithParam<BadInput> {};

// Each spoiled text stops the building with the underlying error; no record.
TEST_P(ContextBuildFailure, EndsTheBuildingWithTheError) {
  auto inputs = quandor::default_context_inputs();
  GetParam().spoil(inputs);
  auto context = quandor::build_app_context_from(quandor::make_asset_table(), inputs);
  ASSERT_FALSE(context);
  EXPECT_FALSE(context.error().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Spoiled, ContextBuildFailure,
    testing::Values(
        BadInput{"version_not_semver", [](quandor::ContextInputs& in) { in.version_text = "0.1"; }},
        BadInput{"version_with_leading_zero", [](quandor::ContextInputs& in) { in.version_text = "0.01.7"; }},
        BadInput{"window_glob_unclosed", [](quandor::ContextInputs& in) { in.window_patterns[1] = "vend[edor"; }},
        BadInput{"url_pattern_unbalanced_group",
                 [](quandor::ContextInputs& in) { in.service_url_pattern = "https://(loja/*"; }},
        BadInput{"url_pattern_bad_regexp",
                 [](quandor::ContextInputs& in) { in.service_www_url_pattern = "https://www.x/(?<a"; }}),
    [](const testing::TestParamInfo<BadInput>& info) { return info.param.name; });

TEST(ContextBuildFailure, GlobErrorIsPassedOnUnchanged) {
  auto inputs = quandor::default_context_inputs();
  inputs.window_patterns[0] = "[";
  auto context = quandor::build_app_context_from(quandor::make_asset_table(), inputs);
  ASSERT_FALSE(context);
  auto direct = platform::compile_glob("[");
  ASSERT_FALSE(direct);
  EXPECT_EQ(context.error(), direct.error());
}

}  // namespace
