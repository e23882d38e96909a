#pragma once
// The access list: which windows and pages may call which commands.
#include <map>
#include <variant>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/glob.hpp"
#include "platform/url_pattern.hpp"

namespace platform {

struct ScopeLists {
  std::optional<std::vector<nlohmann::json>> allow;
  std::optional<std::vector<nlohmann::json>> deny;
};

struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> allow_commands;
  std::vector<std::string> deny_commands;
  ScopeLists scope;
};

struct DefaultPermissionSet {
  std::string name;
  std::string description;
  std::vector<std::string> permissions;
};

struct PermissionManifest {
  std::optional<DefaultPermissionSet> default_permissions;
  std::map<std::string, PermissionEntry> permissions;
};

struct RemoteOrigin {
  std::string text;
  UrlPattern pattern;
};
struct LocalOrigin {};
using GrantOrigin = std::variant<LocalOrigin, RemoteOrigin>;

struct GrantEntry {
  GrantOrigin origin;
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> webview_patterns;
  std::optional<std::size_t> scope;
};

using CommandGrant = std::vector<GrantEntry>;

struct AccessList {
  std::map<std::string, PermissionManifest> manifests;
  std::map<std::string, CommandGrant> allowed;
  std::map<std::string, CommandGrant> denied;
  std::vector<ScopeLists> command_scopes;
  std::map<std::string, ScopeLists> global_scopes;
  bool own_commands_gated = false;
};

}  // namespace platform
