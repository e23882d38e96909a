// The URL API's getters and setters over a URL record.
#include "url_api.hpp"

#include "url_percent.hpp"

namespace platform::detail {

std::string url_href(const UrlRecord& url) { return serialize_url(url); }

std::string url_origin_of(const UrlRecord& url) {
  if (url.scheme == "blob") {
    // The origin of the URL inside the path, for http and https ones.
    UrlRecord inner;
    if (!basic_url_parse(serialize_path(url), nullptr, inner)) return "null";
    if (inner.scheme == "http" || inner.scheme == "https") return url_origin_of(inner);
    return "null";
  }
  // These schemes give a tuple origin. Any other scheme, including "file", gives "null".
  if (url.scheme == "http" || url.scheme == "https" || url.scheme == "ws" || url.scheme == "wss" ||
      url.scheme == "ftp") {
    std::string origin = url.scheme + "://" + url.host.value_or(std::string{});
    // The port appears only when the record holds one.
    if (url.port) origin += ":" + std::to_string(*url.port);
    return origin;
  }
  return "null";
}

std::string url_protocol(const UrlRecord& url) { return url.scheme + ":"; }

std::string url_host_text(const UrlRecord& url) {
  if (!url.host) return {};
  if (!url.port) return *url.host;
  return *url.host + ":" + std::to_string(*url.port);
}

std::string url_hostname(const UrlRecord& url) { return url.host.value_or(std::string{}); }

std::string url_port_text(const UrlRecord& url) { return url.port ? std::to_string(*url.port) : std::string{}; }

std::string url_pathname(const UrlRecord& url) { return serialize_path(url); }

std::string url_search(const UrlRecord& url) {
  // A null query and an empty query both read as "", so a lone "?" is invisible here.
  if (!url.query || url.query->empty()) return {};
  return "?" + *url.query;
}

std::string url_hash(const UrlRecord& url) {
  // As with the query, a null fragment and an empty fragment both give "".
  if (!url.fragment || url.fragment->empty()) return {};
  return "#" + *url.fragment;
}

bool cannot_have_credentials_or_port(const UrlRecord& url) {
  return !url.host || url.host->empty() || url.scheme == "file";
}

namespace {

// Once neither a query nor a fragment follows an opaque path, its trailing
// spaces would not survive parsing the serialization again.
void strip_trailing_spaces_from_opaque_path(UrlRecord& url) {
  // `path.front()` holds the opaque path text. Nothing is stripped while a query or fragment still
  // follows it.
  if (!url.opaque_path || url.fragment || url.query || url.path.empty()) return;
  std::string& path = url.path.front();
  while (!path.empty() && path.back() == ' ') path.pop_back();
}

}  // namespace

bool set_href(UrlRecord& url, std::string_view value) {
  UrlRecord parsed;
  // Parses into a fresh record, so a refused value leaves `url` untouched.
  if (!basic_url_parse(value, nullptr, parsed)) return false;
  url = std::move(parsed);
  return true;
}

bool set_protocol(UrlRecord& url, std::string_view value) {
  std::string input(value);
  // The trailing ':' ends the scheme state: "https" is parsed as "https:" directly into `url` with
  // the scheme-start override.
  input.push_back(':');
  return basic_url_parse(input, nullptr, url, UrlState::scheme_start);
}

bool set_username(UrlRecord& url, std::string_view value) {
  // The username, password and port setters silently refuse URLs that cannot have these parts.
  if (cannot_have_credentials_or_port(url)) return false;
  url.username.clear();
  // The old username is replaced and not appended to. The value is percent-encoded with the
  // userinfo set.
  append_percent_encoded(url.username, value, EncodeSet::userinfo);
  return true;
}

bool set_password(UrlRecord& url, std::string_view value) {
  if (cannot_have_credentials_or_port(url)) return false;
  url.password.clear();
  append_percent_encoded(url.password, value, EncodeSet::userinfo);
  return true;
}

bool set_host(UrlRecord& url, std::string_view value) {
  // A URL with an opaque path has no host that can be set.
  if (url.opaque_path) return false;
  return basic_url_parse(value, nullptr, url, UrlState::host);
}

bool set_hostname(UrlRecord& url, std::string_view value) {
  if (url.opaque_path) return false;
  return basic_url_parse(value, nullptr, url, UrlState::hostname);
}

bool set_port(UrlRecord& url, std::string_view value) {
  if (cannot_have_credentials_or_port(url)) return false;
  // An empty value removes the port instead of being parsed.
  if (value.empty()) {
    url.port.reset();
    return true;
  }
  return basic_url_parse(value, nullptr, url, UrlState::port);
}

bool set_pathname(UrlRecord& url, std::string_view value) {
  if (url.opaque_path) return false;
  // The path is cleared first, so the parsed segments replace the old path.
  url.path.clear();
  return basic_url_parse(value, nullptr, url, UrlState::path_start);
}

bool set_search(UrlRecord& url, std::string_view value) {
  // An empty value makes the query null, not empty, and then trims trailing spaces from an opaque
  // path that no longer has anything after it.
  if (value.empty()) {
    url.query.reset();
    strip_trailing_spaces_from_opaque_path(url);
    return true;
  }
  // One leading '?' is dropped, so "?a=1" and "a=1" set the same query. The query is made empty
  // but non-null before the query-state parse fills it.
  if (value.starts_with('?')) value.remove_prefix(1);
  url.query = std::string{};
  return basic_url_parse(value, nullptr, url, UrlState::query);
}

bool set_hash(UrlRecord& url, std::string_view value) {
  if (value.empty()) {
    url.fragment.reset();
    strip_trailing_spaces_from_opaque_path(url);
    return true;
  }
  // Same as the search setter, with '#' and the fragment state.
  if (value.starts_with('#')) value.remove_prefix(1);
  url.fragment = std::string{};
  return basic_url_parse(value, nullptr, url, UrlState::fragment);
}

}  // namespace platform::detail
