#pragma once
// The compiled-in application context that the program builds once and the
// shell keeps read-only.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/access_list.hpp"
#include "platform/semver.hpp"

namespace platform {

struct SecuritySettings {
  std::optional<std::string> content_security_policy;
  bool freeze_prototype = false;
  std::optional<std::string> isolation;
  std::optional<std::map<std::string, std::string>> extra_headers;
  bool asset_protocol = false;
  std::vector<std::string> asset_protocol_paths;
};

struct PackagingDefaults {
  std::string macos_minimum_version;
  std::uint32_t dmg_window_width = 0, dmg_window_height = 0;
  std::int32_t dmg_app_x = 0, dmg_app_y = 0, dmg_applications_x = 0, dmg_applications_y = 0;
  std::string rpm_release;
  std::string ios_minimum_version;
  std::uint32_t android_min_sdk = 0;
};

struct AppSettings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string frontend_dir;
  std::map<std::string, nlohmann::json> plugin_settings;
  bool global_page_api = false;
  bool macos_private_api = false;
  bool gtk_application_id = false;
  std::vector<std::string> declared_windows;
  SecuritySettings security;
  std::vector<std::string> bundle_icons;
  std::string license_file;
  PackagingDefaults packaging_defaults;
};

struct PackageIdentity {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct DefaultWindowIcon {
  std::span<const std::uint8_t> rgba;  // constant data of the program, not copied
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PageApiScripts {
  std::vector<std::string_view> scripts;  // constant texts, in their order
};

// Pages stored compressed (Brotli); lookups decompress anew each time.
// A content hash of an inline script or style, for a content security policy.
struct ContentHash {
  enum class Kind { script, style };
  Kind kind = Kind::script;
  std::string hash;
  bool operator==(const ContentHash&) const = default;
};

struct AssetTable {
  std::map<std::string, std::span<const std::uint8_t>, std::less<>> pages;  // key: "/" + path
  std::vector<ContentHash> shared_hashes;
  std::map<std::string, std::vector<ContentHash>, std::less<>> page_hashes;
};

struct AppContext {
  AppSettings settings;
  AssetTable assets;
  std::optional<DefaultWindowIcon> default_window_icon;
  std::optional<std::vector<std::uint8_t>> application_icon;
  PackageIdentity package;
  AccessList access;
  std::optional<PageApiScripts> page_api_scripts;
};

}  // namespace platform
