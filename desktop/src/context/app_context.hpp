#pragma once
#include "platform/app_context.hpp"
#include "platform/result.hpp"

namespace quandor {

// The asset table of the application's own pages, from constant data.
[[nodiscard]] platform::AssetTable make_asset_table();

// Builds the compiled-in application context. Runs once, on the context thread.
[[nodiscard]] platform::Result<platform::AppContext> build_app_context(platform::AssetTable assets);

}  // namespace quandor
