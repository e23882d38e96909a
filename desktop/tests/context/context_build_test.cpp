// The compiled-in context as built at start-up: settings, identity, icon,
// page API scripts, and the failures that end the building.
#include <gtest/gtest.h>

#include <cstring>

#include "context/app_context.hpp"
#include "context/embedded_assets.hpp"
#include "platform/access_check.hpp"
#include "platform/deep_link_service.hpp"
#include "platform/detail/shell_services.hpp"
#include "platform/page_api_scripts.hpp"
#include "shell/app_constants.hpp"

namespace {

// Runs the whole context build again on every call; unlike the access list in the other files,
// nothing is cached. On failure, the error is reported and an empty context is returned.
platform::AppContext built() {
  auto context = quandor::build_app_context(quandor::make_asset_table());
  EXPECT_TRUE(context) << (context ? "" : context.error());
  return context ? std::move(*context) : platform::AppContext{};
}

// What the values do, rather than what they are.

TEST(ContextSettings, TheIdentifierNamesTheDataFolder) {
  const auto context = built();
  // A fixed base folder is passed in, so the result depends only on the identifier being joined
  // onto it.
  auto folder = platform::detail::app_data_folder("/home/u/.local/share", context.settings.identifier);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, "/home/u/.local/share/com.vorlix.quandor");
}

TEST(ContextSettings, TheDeepLinkSchemeSelectsTheLaunchLinks) {
  const auto context = built();
  // Of these six arguments, only the last is kept. The bare scheme with no colon, the web URL, the
  // upper-case spelling, the flag and the shorter "vorlix:" scheme are all dropped.
  auto service = platform::DeepLinkService::from_settings(
      context.settings.plugin_settings, {"vorlix-quandor", "https://vorlix.com.br/app/", "VORLIX-QUANDOR:?ir=/app/a",
                                         "--flag", "vorlix:?ir=/app/b", "vorlix-quandor:?ir=/app/c"});
  ASSERT_TRUE(service) << service.error();
  std::vector<std::string> links;
  for (const auto& link : service->launch_links()) {
    links.push_back(link.href);
  }
  // Only the scheme spelt exactly as the settings give it counts.
  EXPECT_EQ(links, (std::vector<std::string>{"vorlix-quandor:?ir=/app/c"}));
}

TEST(ContextSettings, ThePageApiIsOnAndNoWindowIsDeclared) {
  const auto context = built();
  // The global page API puts the shell's page object into every page; the
  // only window is the one the setup step opens.
  EXPECT_TRUE(context.settings.global_page_api);
  // The page API scripts are present exactly because the global page API is turned on.
  EXPECT_TRUE(context.page_api_scripts);
  EXPECT_TRUE(context.settings.declared_windows.empty());
}

TEST(ContextPackage, TheIdentityIsTheProgramsOwn) {
  const auto context = built();
  // The package version, turned back into text, must equal the settings version, which in turn
  // must equal APP_VERSION.
  EXPECT_EQ(platform::to_string(context.package.version), context.settings.version);
  EXPECT_EQ(context.settings.version, quandor::APP_VERSION);
  // The shell's menu names the application by the package name.
  EXPECT_EQ(context.package.name, quandor::DISPLAY_NAME);
  EXPECT_EQ(context.package.description, "Vorlix App Quandor \xE2\x80\x94 o CRM da loja como programa de mesa");
}

TEST(ContextIcon, OpaqueWithExactly524BrandBluePixels) {
  const auto context = built();
  ASSERT_TRUE(context.default_window_icon);
  const auto& icon = *context.default_window_icon;
  // A 32 by 32 image with four bytes per pixel needs 32*32*4 = 4096 bytes.
  EXPECT_EQ(icon.width, 32U);
  EXPECT_EQ(icon.height, 32U);
  ASSERT_EQ(icon.rgba.size(), 4096U);
  EXPECT_EQ(icon.rgba.data(), quandor::embedded::WINDOW_ICON_RGBA.data());  // referred to, not copied
  std::size_t opaque = 0;
  std::size_t brand = 0;
  // The loop steps four bytes at a time, one pixel per step. Byte 3 is alpha, and bytes 0 to 2 are
  // red, green and blue. All 1024 pixels must be fully opaque, and exactly 524 must match the
  // given colour.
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
  // The scripts are compared by data pointer, so each one must refer to the platform's own text
  // rather than a copy. The order must be core, deep link, then opener.
  EXPECT_EQ(scripts[0].data(), platform::core_page_api_script().data());
  EXPECT_EQ(scripts[1].data(), platform::deep_link_page_api_script().data());
  EXPECT_EQ(scripts[2].data(), platform::opener_page_api_script().data());
  EXPECT_EQ(scripts[0].size(), platform::core_page_api_script().size());
}

TEST(ContextAssets, TheHandedTableIsKeptUnchanged) {
  const auto context = built();
  ASSERT_EQ(context.assets.pages.size(), 1U);
  const auto& stored = context.assets.pages.at("/index.html");
  // The stored page must point at the embedded bytes themselves. The empty hash tables show that
  // no hashes were added during the build.
  EXPECT_EQ(stored.data(), quandor::embedded::SPLASH_PAGE_BROTLI.data());
  EXPECT_EQ(stored.size(), quandor::embedded::SPLASH_PAGE_BROTLI.size());
  EXPECT_TRUE(context.assets.shared_hashes.empty());
  EXPECT_TRUE(context.assets.page_hashes.empty());
}

// Two starts build a record that decides the same: the same calls meet the
// same answers of the check, and the same pages and scripts are served.
TEST(ContextBuild, TwoBuildsDecideAlike) {
  const auto a = built();
  const auto b = built();
  const std::string service = "https://" + std::string(quandor::SERVICE_HOST);
  const std::vector<std::string> origins = {"webshell://localhost",
                                            service,
                                            "https://www." + std::string(quandor::SERVICE_HOST),
                                            "http://" + std::string(quandor::SERVICE_HOST),
                                            "https://outro.test",
                                            "null"};
  // The key list is every key granted in build a, plus "sem_dono", which has no grant. The size
  // check makes sure build b holds the same number of grants.
  std::vector<std::string> keys;
  for (const auto& [key, grant] : a.access.allowed) {
    keys.push_back(key);
  }
  keys.push_back("sem_dono");
  ASSERT_EQ(keys.size(), b.access.allowed.size() + 1);
  // Reduces each decision to its kind plus the grant size or refusal text. Any other alternative
  // is reported as "dropped".
  auto outcome = [](const platform::CallDecision& decision) {
    if (auto* refused = std::get_if<platform::CallRefused>(&decision)) return "refused " + refused->text;
    if (auto* program = std::get_if<platform::ProgramCall>(&decision))
      return "program " + std::to_string(program->grant.size());
    if (auto* call = std::get_if<platform::ServiceCall>(&decision))
      return "service " + std::to_string(call->grant.size());
    return std::string("dropped");
  };
  // With 101 keys, 6 origins and 3 windows, the two builds are compared on 1818 calls.
  for (const std::string& key : keys) {
    for (const std::string& origin : origins) {
      for (const char* window : {"main", "vendedor", "outra"}) {
        const platform::CallFacts facts{key, window, window, origin, true};
        EXPECT_EQ(outcome(platform::check_access(a.access, facts)), outcome(platform::check_access(b.access, facts)))
            << key << " " << origin << " " << window;
      }
    }
  }
  EXPECT_EQ(a.page_api_scripts->scripts, b.page_api_scripts->scripts);
  EXPECT_EQ(a.settings.plugin_settings, b.settings.plugin_settings);
  ASSERT_EQ(a.assets.pages.size(), b.assets.pages.size());
  // Pages are compared by pointer, so both builds must refer to the same embedded bytes.
  for (const auto& [path, page] : a.assets.pages) {
    EXPECT_EQ(b.assets.pages.at(path).data(), page.data());
  }
}

// One failure case. The name becomes the test-name suffix, and the spoil function changes one
// field of the default inputs. The lambdas in the instantiation can convert to this function
// pointer because they capture nothing.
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
  // Only the fact of failure and a non-empty message are checked here. The exact wording is
  // checked in the test further down.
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
  // Compiling the same glob directly gives the reference error text, so the test follows
  // compile_glob's own wording wherever it changes.
  auto direct = platform::compile_glob("[");
  ASSERT_FALSE(direct);
  EXPECT_EQ(context.error(), direct.error());
}

}  // namespace
