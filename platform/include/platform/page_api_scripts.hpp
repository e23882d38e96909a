#pragma once
// The page API scripts that the shell and its two services supply.
#include <string_view>

namespace platform {

// Defines the shell's global page object with core.invoke.
[[nodiscard]] std::string_view core_page_api_script();
// Adds the deep-link service's member when the global page object exists.
[[nodiscard]] std::string_view deep_link_page_api_script();
// Adds the link opener's member when the global page object exists.
[[nodiscard]] std::string_view opener_page_api_script();

}  // namespace platform
