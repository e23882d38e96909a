/*
 * Holds the shell's compiled-in identity, window labels and service paths. The service host and
 * the client token are taken from the build settings. service_address joins the host with a path
 * into an HTTPS address.
 */
#pragma once
// The application shell's own copies of the identity values and its names.
#include <string>
#include <string_view>

#include "quandor/build_settings.hpp"

namespace quandor {

inline constexpr std::string_view SERVICE_HOST = build::SERVICE_HOST;
inline constexpr std::string_view CLIENT_TOKEN = build::CLIENT_TOKEN;

inline constexpr std::string_view DISPLAY_NAME = "Vorlix App Quandor";
inline constexpr std::string_view APP_VERSION = "0.1.7";
inline constexpr std::string_view DEEP_LINK_SCHEME = "vorlix-quandor";

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view SELLER_WINDOW_LABEL = "vendedor";
inline constexpr std::string_view APP_HOME_PATH = "/app/";
inline constexpr std::string_view SELLER_PANEL_PATH = "/app/?painel=vendedor";
inline constexpr std::string_view ADMIN_PATH_PREFIX = "/app/administrador";
inline constexpr std::string_view DEEP_LINK_EVENT = "deep-link://new-url";
// This is the query key whose first occurrence in a deep link selects the page.
inline constexpr std::string_view DEEP_LINK_PAGE_KEY = "ir";

// "https://" + SERVICE_HOST + path
inline std::string service_address(std::string_view path) {
  std::string address = "https://";
  address += SERVICE_HOST;
  address += path;
  return address;
}

}  // namespace quandor
