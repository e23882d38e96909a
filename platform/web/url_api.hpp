#pragma once
// The URL API's getters and setters over a URL record: the component texts
// as scripts see them, and the setters built on the basic URL parser's state
// overrides. Not part of the seam.
#include <string>
#include <string_view>

#include "url_record.hpp"

namespace platform::detail {

[[nodiscard]] std::string url_href(const UrlRecord& url);
[[nodiscard]] std::string url_origin_of(const UrlRecord& url);  // "null" for opaque origins
[[nodiscard]] std::string url_protocol(const UrlRecord& url);   // scheme followed by ":"
[[nodiscard]] std::string url_host_text(const UrlRecord& url);  // host and ":port" when there is one
[[nodiscard]] std::string url_hostname(const UrlRecord& url);
[[nodiscard]] std::string url_port_text(const UrlRecord& url);
[[nodiscard]] std::string url_pathname(const UrlRecord& url);
[[nodiscard]] std::string url_search(const UrlRecord& url);  // "" or "?" followed by a non-empty query
[[nodiscard]] std::string url_hash(const UrlRecord& url);    // "" or "#" followed by a non-empty fragment

// A URL cannot have a username, password or port when its host is null or
// empty, or its scheme is "file".
[[nodiscard]] bool cannot_have_credentials_or_port(const UrlRecord& url);

// The setters. Each leaves `url` unchanged where the setter would; the result
// is false when the value was refused (a refused value may still have been
// partly applied, exactly as the setters do).
bool set_href(UrlRecord& url, std::string_view value);
bool set_protocol(UrlRecord& url, std::string_view value);
bool set_username(UrlRecord& url, std::string_view value);
bool set_password(UrlRecord& url, std::string_view value);
bool set_host(UrlRecord& url, std::string_view value);
bool set_hostname(UrlRecord& url, std::string_view value);
bool set_port(UrlRecord& url, std::string_view value);
bool set_pathname(UrlRecord& url, std::string_view value);
bool set_search(UrlRecord& url, std::string_view value);
bool set_hash(UrlRecord& url, std::string_view value);

}  // namespace platform::detail
