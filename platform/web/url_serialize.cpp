// The URL serializer and the scheme table.
#include <string>

#include "url_record.hpp"

namespace platform::detail {

// Compares byte for byte, so an upper-case "HTTP" does not count as special.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// "file" is special but has no default port, so it gives none here, as any non-special scheme
// does.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string serialize_path(const UrlRecord& url) {
  // An opaque path keeps its whole text in its one element and gets no leading slash.
  if (url.opaque_path) return url.path.empty() ? std::string{} : url.path.front();
  std::size_t size = 0;
  // One byte per segment is added for the '/' written before it, so {"a","b"} gives "/a/b", {""}
  // gives "/" and an empty list gives "".
  for (const auto& segment : url.path) size += segment.size() + 1;
  std::string output;
  output.reserve(size);
  for (const auto& segment : url.path) {
    output.push_back('/');
    output += segment;
  }
  return output;
}

std::string serialize_url(const UrlRecord& url, bool exclude_fragment) {
  std::size_t size = url.scheme.size() + 1;
  // The estimate counts 2 for "//", 2 for ':' and '@' and 6 for ':' plus up to five port digits;
  // reserve is only a hint, so a low estimate costs a reallocation, not bytes.
  if (url.host) size += 2 + url.username.size() + url.password.size() + 2 + url.host->size() + 6;
  for (const auto& segment : url.path) size += segment.size() + 1;
  if (url.query) size += url.query->size() + 1;
  if (url.fragment && !exclude_fragment) size += url.fragment->size() + 1;
  std::string output;
  // The extra 2 covers the "/." written below for a hostless path.
  output.reserve(size + 2);
  output += url.scheme;
  output.push_back(':');
  if (url.host) {
    output += "//";
    // Credentials are written only when one is non-empty; a password alone gives ":pw@" after
    // "//".
    if (!url.username.empty() || !url.password.empty()) {
      output += url.username;
      if (!url.password.empty()) {
        output.push_back(':');
        output += url.password;
      }
      output.push_back('@');
    }
    output += *url.host;
    if (url.port) {
      output.push_back(':');
      output += std::to_string(*url.port);
    }
  }
  // Keeps a path that starts with an empty segment from reading as a host
  // when the serialization is parsed again.
  if (!url.host && !url.opaque_path && url.path.size() > 1 && url.path.front().empty()) output += "/.";
  if (url.opaque_path) {
    // For example "mailto:a@b" keeps "a@b" as its single element and serializes straight after the
    // colon.
    if (!url.path.empty()) output += url.path.front();
  } else {
    for (const auto& segment : url.path) {
      output.push_back('/');
      output += segment;
    }
  }
  if (url.query) {
    output.push_back('?');
    output += *url.query;
  }
  // Excluding the fragment still keeps the query.
  if (!exclude_fragment && url.fragment) {
    output.push_back('#');
    output += *url.fragment;
  }
  return output;
}

}  // namespace platform::detail
