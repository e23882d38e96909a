#pragma once
// The URL record and the basic URL parser with state overrides, for the URL
// parser itself and for URL Pattern's canonicalization. Not part of the seam.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized host (IPv6 in brackets), absent when null
  std::optional<std::uint16_t> port;
  bool opaque_path = false;
  std::vector<std::string> path;  // segments; for an opaque path, one element
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

enum class UrlState {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  hostname,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// The basic URL parser. Without a state override, `url` starts empty and the
// result is false on failure. With one, `url` is modified in place and false
// means the override failed (the standard's "failure" or early return without change).
[[nodiscard]] bool basic_url_parse(std::string_view input, const UrlRecord* base, UrlRecord& url,
                                   std::optional<UrlState> state_override = std::nullopt);

[[nodiscard]] std::string serialize_url(const UrlRecord& url, bool exclude_fragment = false);
[[nodiscard]] std::string serialize_path(const UrlRecord& url);
[[nodiscard]] bool is_special_scheme(std::string_view scheme);
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);

// The host parser (domain to ASCII, IPv4, IPv6, opaque hosts); serialized host or none.
[[nodiscard]] std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace platform::detail
