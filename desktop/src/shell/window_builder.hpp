#pragma once
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace quandor {

inline constexpr double WINDOW_WIDTH = 1280.0;
inline constexpr double WINDOW_HEIGHT = 800.0;
inline constexpr double MIN_WINDOW_WIDTH = 960.0;
inline constexpr double MIN_WINDOW_HEIGHT = 640.0;
inline constexpr std::string_view SAFARI_USER_AGENT =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)";
inline constexpr std::string_view PRODUCT_TOKEN = "VorlixQuandor/2";
inline constexpr std::string_view LOCAL_PAGE = "index.html";

[[nodiscard]] std::string window_title(std::string_view label);
[[nodiscard]] std::string app_user_agent();

// Builds and shows one application window on `address` (the local page when
// the address does not parse).
[[nodiscard]] platform::Status open_app_window(const platform::ShellApp& app, std::string_view label,
                                               std::string_view address);

}  // namespace quandor
