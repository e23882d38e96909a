// Canonicalization of URL pattern component values through the URL parser
// (its state overrides), so that patterns and inputs compare in the form the
// parser produces.
#include "platform/ascii.hpp"
#include "platform/braces.hpp"
#include "url_pattern_detail.hpp"
#include "url_record.hpp"

namespace platform::detail {
namespace {

std::unexpected<std::string> invalid(std::string_view component, std::string_view value) {
  return fail(fill_braces("invalid URL pattern: the {} \"{}\" is not valid", {component, value}));
}

bool in_userinfo_set(unsigned char c) {
  if (c < 0x20 || c > 0x7E) return true;
  return std::string_view(" \"#<>?`{}/:;=@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// UTF-8 percent-encoding with the userinfo set (what setting a URL's user name or password does).
std::string encode_userinfo(std::string_view value) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Lone surrogates and invalid bytes arrive here as U+FFFD, as in a USVString.
  const std::string text = to_utf8(to_code_points(value));
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_userinfo_set(c)) {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace

Result<std::string> canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url;
  const std::string text = std::string(value) + "://dummy.test";
  if (!basic_url_parse(text, nullptr, url)) return invalid("protocol", value);
  return url.scheme;
}

Result<std::string> canonicalize_username(std::string_view value) {
  if (value.empty()) return std::string();
  return encode_userinfo(value);
}

Result<std::string> canonicalize_password(std::string_view value) {
  if (value.empty()) return std::string();
  return encode_userinfo(value);
}

Result<std::string> canonicalize_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  // A special scheme, so that the host goes through domain-to-ASCII and the
  // special host rules (a backslash ends it, "%" and the like are refused).
  UrlRecord url;
  url.scheme = "https";
  if (!basic_url_parse(value, nullptr, url, UrlState::hostname)) return invalid("hostname", value);
  return url.host.value_or(std::string());
}

Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (!is_hex_digit(c) && c != '[' && c != ']' && c != ':') return invalid("IPv6 hostname", value);
    out.push_back(ascii_lower(c));
  }
  return out;
}

Result<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) return std::string();
  UrlRecord url;
  if (protocol) url.scheme = std::string(*protocol);
  if (!basic_url_parse(value, nullptr, url, UrlState::port)) return invalid("port", value);
  return url.port ? std::to_string(*url.port) : std::string();
}

Result<std::string> canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  // The parser would add a leading "/" and could fold a leading "." segment;
  // a "/-" in front keeps a relative piece as it is, and is removed again.
  const bool leading_slash = value.front() == '/';
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified += value;
  UrlRecord url;
  if (!basic_url_parse(modified, nullptr, url, UrlState::path_start)) return invalid("pathname", value);
  std::string result = serialize_path(url);
  if (!leading_slash) result = result.size() >= 2 ? result.substr(2) : std::string();
  return result;
}

Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url;
  url.opaque_path = true;
  url.path.assign(1, std::string());
  if (!basic_url_parse(value, nullptr, url, UrlState::opaque_path)) return invalid("pathname", value);
  return serialize_path(url);
}

Result<std::string> canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url;
  url.query = std::string();
  if (!basic_url_parse(value, nullptr, url, UrlState::query)) return invalid("search", value);
  return url.query.value_or(std::string());
}

Result<std::string> canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  UrlRecord url;
  url.fragment = std::string();
  if (!basic_url_parse(value, nullptr, url, UrlState::fragment)) return invalid("hash", value);
  return url.fragment.value_or(std::string());
}

}  // namespace platform::detail
