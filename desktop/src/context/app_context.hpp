#pragma once
#include <array>
#include <string>
#include <string_view>

#include "platform/app_context.hpp"
#include "platform/result.hpp"

namespace quandor {

// The asset table of the application's own pages, from constant data.
[[nodiscard]] platform::AssetTable make_asset_table();

// Builds the compiled-in application context. Runs once, on the context thread.
[[nodiscard]] platform::Result<platform::AppContext> build_app_context(platform::AssetTable assets);

// The texts that the building parses: the version and the access list's
// patterns. The program always builds with `default_context_inputs()`.
struct ContextInputs {
  std::string version_text;
  std::array<std::string, 2> window_patterns;
  std::string service_url_pattern;
  std::string service_www_url_pattern;
};
[[nodiscard]] ContextInputs default_context_inputs();

[[nodiscard]] platform::Result<platform::AppContext> build_app_context_from(platform::AssetTable assets,
                                                                            const ContextInputs& inputs);
[[nodiscard]] platform::Result<platform::AccessList> build_access_list(const ContextInputs& inputs);
[[nodiscard]] platform::ScopeLists opener_allow_list();

}  // namespace quandor
