/*
 * Checks software_rendering_settings, which gets a lookup function over the environment and
 * returns the variables it would set to force software rendering. Each case feeds a fixed map
 * through that lookup and compares the returned list, order included, with the expected one.
 */
#include "main/rendering.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quandor {
namespace {

// One row: a test name, the environment the lookup sees, and the settings expected back, in order.
struct RenderingCase {
  const char* name;
  // std::less<> lets find take the string_view the lookup receives without building a std::string.
  std::map<std::string, std::string, std::less<>> env;
  std::vector<EnvSetting> expected;
};

class SoftwareRendering : public testing::TestWithParam<RenderingCase> {};

TEST_P(SoftwareRendering, SetsOnlyWhatTheUserLeftOpen) {
  const auto& env = GetParam().env;
  // Returns nullopt only for an absent name, so an entry with an empty value still counts as set.
  auto read = [&env](std::string_view name) -> std::optional<std::string> {
    auto found = env.find(name);
    return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
  EXPECT_EQ(software_rendering_settings(read), GetParam().expected);
}

// The full list, in the order the function must produce it when nothing relevant is set; a case
// that keeps one user value expects this list without that entry.
const std::vector<EnvSetting> ALL = {
    {"GSK_RENDERER", "cairo"}, {"GDK_DEBUG", "gl-disable"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, SoftwareRendering,
    testing::Values(RenderingCase{"NothingSet", {}, ALL},
                    // The one switch: a renderer the user chose turns the whole choice off.
                    RenderingCase{"RendererChosen", {{"GSK_RENDERER", "gl"}}, {}},
                    RenderingCase{"EmptyRendererIsAChoiceToo", {{"GSK_RENDERER", ""}}, {}},
                    RenderingCase{"DebugFlagsKept",
                                  {{"GDK_DEBUG", "interactive"}},
                                  {{"GSK_RENDERER", "cairo"}, {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"}}},
                    RenderingCase{"DmabufChoiceKept",
                                  {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}},
                                  {{"GSK_RENDERER", "cairo"}, {"GDK_DEBUG", "gl-disable"}}},
                    RenderingCase{"UnrelatedNamesIgnored", {{"GSK_RENDERER_X", "gl"}, {"GDK_BACKEND", "x11"}}, ALL}),
    [](const testing::TestParamInfo<RenderingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quandor
