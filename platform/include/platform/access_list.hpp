#pragma once
// The access list: which windows and pages may call which commands. Built
// once with the application context, read-only afterwards.
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/glob.hpp"
#include "platform/url_pattern.hpp"

namespace platform {

// An allow list and a deny list of JSON objects, each absent or present.
struct ScopeLists {
  std::optional<std::vector<nlohmann::json>> allow;
  std::optional<std::vector<nlohmann::json>> deny;
  bool operator==(const ScopeLists&) const = default;
};

struct PermissionEntry {
  std::string identifier;
  std::vector<std::string> allow_commands;  // bare command names
  std::vector<std::string> deny_commands;
  ScopeLists scope;
  bool operator==(const PermissionEntry&) const = default;
};

struct DefaultPermissionSet {
  std::string name;
  std::string description;
  std::vector<std::string> permissions;  // identifiers, in the set's own order
  bool operator==(const DefaultPermissionSet&) const = default;
};

struct PermissionManifest {
  std::optional<DefaultPermissionSet> default_permissions;
  std::map<std::string, PermissionEntry, std::less<>> permissions;
  bool operator==(const PermissionManifest&) const = default;
};

// A remote origin: the pattern's text and the pattern compiled from it.
struct RemoteOrigin {
  std::string text;
  UrlPattern pattern;
};
// The application's own pages.
struct LocalOrigin {};
using GrantOrigin = std::variant<LocalOrigin, RemoteOrigin>;

struct GrantEntry {
  GrantOrigin origin;
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> webview_patterns;
  std::optional<std::size_t> scope;  // index into AccessList::command_scopes
};

using CommandGrant = std::vector<GrantEntry>;

struct AccessList {
  std::map<std::string, PermissionManifest, std::less<>> manifests;
  std::map<std::string, CommandGrant, std::less<>> allowed;
  std::map<std::string, CommandGrant, std::less<>> denied;
  std::vector<ScopeLists> command_scopes;
  std::map<std::string, ScopeLists, std::less<>> global_scopes;
  bool own_commands_gated = false;
};

}  // namespace platform
