#pragma once
// Addresses parsed by the WHATWG URL Standard.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform {

struct QueryPair {
  std::string key;
  std::string value;
  bool operator==(const QueryPair&) const = default;
};

struct ParsedUrl {
  std::string scheme;                  // lower case, without ":"
  std::string username;                // percent-encoded as serialized
  std::string password;
  std::optional<std::string> host;     // serialized host; IPv6 in brackets; absent when null
  std::optional<std::uint16_t> port;   // absent for the scheme's default port or none
  std::string path;                    // serialized path (opaque or "/"-joined)
  std::optional<std::string> query;    // without the leading "?"
  std::optional<std::string> fragment; // without the leading "#"
  bool opaque_path = false;
  std::string href;                    // the full serialization

  bool operator==(const ParsedUrl&) const = default;
};

// The basic URL parser with no base, or with a base address.
[[nodiscard]] Result<ParsedUrl> url_from_text(std::string_view text);
[[nodiscard]] Result<ParsedUrl> url_from_text(std::string_view text, const ParsedUrl& base);

// The origin serialization ("https://host:port", or "null" for opaque origins).
[[nodiscard]] std::string url_origin(const ParsedUrl& url);

// application/x-www-form-urlencoded pairs of a query text, in order:
// split at "&" (empty pieces skipped), each at its first "=", "+" is a blank,
// percent escapes decoded, invalid UTF-8 replaced with U+FFFD.
[[nodiscard]] std::vector<QueryPair> form_urlencoded_parse(std::string_view query);

// The query pairs of an address (the part between "?" and "#").
[[nodiscard]] std::vector<QueryPair> url_query_items(const ParsedUrl& url);

}  // namespace platform
