#pragma once
// The context's own copies of the identity values and the access list's texts.
#include <string>
#include <string_view>

#include "quandor/build_settings.hpp"

namespace quandor::context {

inline constexpr std::string_view PRODUCT_NAME = "Vorlix App Quandor";
inline constexpr std::string_view VERSION_TEXT = "0.1.7";
inline constexpr std::string_view IDENTIFIER = "com.vorlix.quandor";
inline constexpr std::string_view DEEP_LINK_SCHEME = "vorlix-quandor";
inline constexpr std::string_view PACKAGE_NAME = "vorlix-quandor";
inline constexpr std::string_view DESCRIPTION = "Vorlix App Quandor \u2014 o CRM da loja como programa de mesa";
inline constexpr std::string_view FRONTEND_DIR = "../dist";
inline constexpr std::string_view LICENSE_FILE = "../TERMOS-DE-USO.rtf";
inline constexpr std::string_view DEEP_LINK_SETTINGS_KEY = "deep-link";

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view SELLER_WINDOW_LABEL = "vendedor";

// "https://" + SERVICE_HOST + "/*" and the same on the "www." host.
inline std::string service_url_pattern() { return "https://" + std::string(build::SERVICE_HOST) + "/*"; }
inline std::string service_www_url_pattern() { return "https://www." + std::string(build::SERVICE_HOST) + "/*"; }

}  // namespace quandor::context
