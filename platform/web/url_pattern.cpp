// URL patterns: creation from a constructor string or a dictionary, the
// component getters, and matching against addresses.
#include "platform/url_pattern.hpp"

#include <array>
#include <charconv>

#include "url_pattern_detail.hpp"
#include "url_record.hpp"

namespace platform {

// Holds one compiled component per URL part. create builds it behind a shared pointer, and the
// getters and matchers only read it.
struct UrlPattern::Compiled {
  detail::Component protocol, username, password, hostname, port, pathname, search, hash;
};

namespace detail {
namespace {

std::string process_base_url_string(std::string_view input, InitType type) {
  // For a pattern, base values are escaped so that their characters match literally. For other
  // init types they are copied as they are.
  if (type != InitType::pattern) return std::string(input);
  return escape_pattern_string(input);
}

bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  // A URL counts as absolute only with a leading '/'. A pattern may also begin with an escaped
  // slash "\\/" or a group "{/".
  if (input[0] == '/') return true;
  if (type == InitType::url) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' && input[1] == '/') || (input[0] == '{' && input[1] == '/');
}

std::string strip_leading(std::string_view value, char c) {
  if (!value.empty() && value.front() == c) value.remove_prefix(1);
  return std::string(value);
}

bool is_special(std::string_view scheme) { return is_special_scheme(scheme); }

std::string port_string(std::optional<std::uint16_t> port) { return port ? std::to_string(*port) : std::string(); }

}  // namespace

// Starts from defaults, drops base_url, and fills components from the base. Then each component
// the init names is stripped of its delimiter and, for URL inits, canonicalized. The first
// canonicalization error is returned.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type, const UrlPatternInit& defaults) {
  UrlPatternInit result = defaults;
  result.base_url.reset();
  std::optional<UrlRecord> base;
  if (init.base_url) {
    base.emplace();
    if (!basic_url_parse(*init.base_url, nullptr, *base)) {
      return fail("invalid URL pattern: the base URL \"" + *init.base_url + "\" does not parse");
    }
    // Each component inherits from the base only when the init names no
    // component at least as specific as it.
    const bool p = init.protocol.has_value(), h = init.hostname.has_value(), o = init.port.has_value();
    const bool u = init.username.has_value(), w = init.password.has_value();
    const bool a = init.pathname.has_value(), s = init.search.has_value(), f = init.hash.has_value();
    if (!p) result.protocol = process_base_url_string(base->scheme, type);
    // Username and password are taken from the base only for non-pattern init types.
    if (type != InitType::pattern && !p && !h && !o && !u) {
      result.username = process_base_url_string(base->username, type);
    }
    if (type != InitType::pattern && !p && !h && !o && !u && !w) {
      result.password = process_base_url_string(base->password, type);
    }
    if (!p && !h) result.hostname = process_base_url_string(base->host.value_or(std::string()), type);
    if (!p && !h && !o) result.port = port_string(base->port);
    if (!p && !h && !o && !a) result.pathname = process_base_url_string(serialize_path(*base), type);
    if (!p && !h && !o && !a && !s) result.search = process_base_url_string(base->query.value_or(std::string()), type);
    if (!p && !h && !o && !a && !s && !f) {
      result.hash = process_base_url_string(base->fragment.value_or(std::string()), type);
    }
  }
  const bool canonicalize = type == InitType::url;
  if (init.protocol) {
    std::string stripped = *init.protocol;
    // One trailing ':' is removed, so "https:" becomes "https".
    if (!stripped.empty() && stripped.back() == ':') stripped.pop_back();
    if (canonicalize) {
      auto v = canonicalize_protocol(stripped);
      if (!v) return std::unexpected(v.error());
      stripped = std::move(*v);
    }
    result.protocol = std::move(stripped);
  }
  if (init.username) {
    auto v = canonicalize ? canonicalize_username(*init.username) : Result<std::string>(*init.username);
    if (!v) return std::unexpected(v.error());
    result.username = std::move(*v);
  }
  if (init.password) {
    auto v = canonicalize ? canonicalize_password(*init.password) : Result<std::string>(*init.password);
    if (!v) return std::unexpected(v.error());
    result.password = std::move(*v);
  }
  if (init.hostname) {
    auto v = canonicalize ? canonicalize_hostname(*init.hostname) : Result<std::string>(*init.hostname);
    if (!v) return std::unexpected(v.error());
    result.hostname = std::move(*v);
  }
  if (init.port) {
    Result<std::string> v = *init.port;
    if (canonicalize) {
      // The protocol used here may come from the init or from the base.
      v = result.protocol ? canonicalize_port(*init.port, *result.protocol) : canonicalize_port(*init.port);
    }
    if (!v) return std::unexpected(v.error());
    result.port = std::move(*v);
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative path resolves against the base's hierarchical path.
    if (base && !base->opaque_path && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(serialize_path(*base), type);
      const auto slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (canonicalize) {
      const std::string protocol = result.protocol.value_or(std::string());
      // An empty or special protocol gets hierarchical pathname canonicalization. Any other
      // protocol gets the opaque form.
      auto v = protocol.empty() || is_special(protocol) ? canonicalize_pathname(pathname)
                                                        : canonicalize_opaque_pathname(pathname);
      if (!v) return std::unexpected(v.error());
      pathname = std::move(*v);
    }
    result.pathname = std::move(pathname);
  }
  if (init.search) {
    std::string stripped = strip_leading(*init.search, '?');
    if (canonicalize) {
      auto v = canonicalize_search(stripped);
      if (!v) return std::unexpected(v.error());
      stripped = std::move(*v);
    }
    result.search = std::move(stripped);
  }
  if (init.hash) {
    std::string stripped = strip_leading(*init.hash, '#');
    if (canonicalize) {
      auto v = canonicalize_hash(stripped);
      if (!v) return std::unexpected(v.error());
      stripped = std::move(*v);
    }
    result.hash = std::move(stripped);
  }
  return result;
}

namespace {

bool hostname_pattern_is_ipv6(std::string_view input) {
  if (input.size() < 2) return false;
  // Treats "[", "{[" or "\\[" at the start as an IPv6 literal, so the colons it holds can be
  // accepted by the IPv6 callback.
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

Result<UrlPattern> create(const UrlPatternInit& init, UrlPatternOptions options) {
  // Processed as a pattern: base components are escaped, and nothing is canonicalized here.
  auto processed = process_init(init, InitType::pattern, UrlPatternInit{});
  if (!processed) return std::unexpected(processed.error());
  UrlPatternInit& p = *processed;
  for (auto* member : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash}) {
    // Any component still missing becomes the wildcard "*".
    if (!*member) *member = "*";
  }
  if (is_special_scheme(*p.protocol)) {
    if (auto port = default_port(*p.protocol); port && *p.port == std::to_string(*port)) p.port = "";
  }
  auto compiled = std::make_shared<UrlPattern::Compiled>();
  auto set = [](Component& target, Result<Component> source) -> Status {
    if (!source) return std::unexpected(source.error());
    target = std::move(*source);
    return {};
  };
  const EncodingCallback port_callback = [](std::string_view v) { return canonicalize_port(v); };
  if (auto s = set(compiled->protocol, compile_component(*p.protocol, canonicalize_protocol, kDefaultOptions)); !s) {
    return std::unexpected(s.error());
  }
  if (auto s = set(compiled->username, compile_component(*p.username, canonicalize_username, kDefaultOptions)); !s) {
    return std::unexpected(s.error());
  }
  if (auto s = set(compiled->password, compile_component(*p.password, canonicalize_password, kDefaultOptions)); !s) {
    return std::unexpected(s.error());
  }
  const EncodingCallback host_callback = hostname_pattern_is_ipv6(*p.hostname)
                                             ? EncodingCallback(canonicalize_ipv6_hostname)
                                             : EncodingCallback(canonicalize_hostname);
  if (auto s = set(compiled->hostname, compile_component(*p.hostname, host_callback, kHostnameOptions)); !s) {
    return std::unexpected(s.error());
  }
  if (auto s = set(compiled->port, compile_component(*p.port, port_callback, kDefaultOptions)); !s) {
    return std::unexpected(s.error());
  }
  // ignore_case reaches only the pathname, search and hash components.
  PatternOptions compile_options = kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  // This placeholder error is replaced in both branches below.
  Result<Component> pathname = fail("");
  // The pathname's options and callback depend on whether the compiled protocol can match a
  // special scheme, not on the protocol's text.
  if (protocol_component_matches_special_scheme(compiled->protocol)) {
    PatternOptions path_options = kPathnameOptions;
    path_options.ignore_case = options.ignore_case;
    pathname = compile_component(*p.pathname, canonicalize_pathname, path_options);
  } else {
    pathname = compile_component(*p.pathname, canonicalize_opaque_pathname, compile_options);
  }
  if (auto s = set(compiled->pathname, std::move(pathname)); !s) return std::unexpected(s.error());
  if (auto s = set(compiled->search, compile_component(*p.search, canonicalize_search, compile_options)); !s) {
    return std::unexpected(s.error());
  }
  if (auto s = set(compiled->hash, compile_component(*p.hash, canonicalize_hash, compile_options)); !s) {
    return std::unexpected(s.error());
  }
  return UrlPattern(std::move(compiled));
}

struct ComponentValues {
  std::string_view protocol, username, password, hostname, port, pathname, search, hash;
};

// Components are checked in URL order. Matching stops at the first mismatch, and nullopt is
// returned.
std::optional<UrlPatternResult> match_values(const UrlPattern::Compiled& c, const ComponentValues& v) {
  UrlPatternResult result;
  if (!component_matches(c.protocol, v.protocol, &result.protocol) ||
      !component_matches(c.username, v.username, &result.username) ||
      !component_matches(c.password, v.password, &result.password) ||
      !component_matches(c.hostname, v.hostname, &result.hostname) ||
      !component_matches(c.port, v.port, &result.port) ||
      !component_matches(c.pathname, v.pathname, &result.pathname) ||
      !component_matches(c.search, v.search, &result.search) || !component_matches(c.hash, v.hash, &result.hash)) {
    return std::nullopt;
  }
  return result;
}

}  // namespace
}  // namespace detail

Result<UrlPattern> url_pattern_from_string(std::string_view pattern, std::optional<std::string_view> base_url,
                                           UrlPatternOptions options) {
  auto init = detail::parse_constructor_string(pattern);
  if (!init) return std::unexpected(init.error());
  // A pattern with no protocol is relative and needs a base URL to resolve against.
  if (!base_url && !init->protocol) {
    return fail("invalid URL pattern: \"" + std::string(pattern) + "\" is relative and no base URL was given");
  }
  // process_init resolves the parsed components against this base.
  if (base_url) init->base_url = std::string(*base_url);
  return detail::create(*init, options);
}

Result<UrlPattern> url_pattern_from_init(const UrlPatternInit& init, UrlPatternOptions options) {
  return detail::create(init, options);
}

// Returns each component's pattern text as it was compiled.
UrlPatternComponents url_pattern_components(const UrlPattern& pattern) {
  const auto& c = pattern.compiled();
  return {c.protocol.pattern_string, c.username.pattern_string, c.password.pattern_string, c.hostname.pattern_string,
          c.port.pattern_string,     c.pathname.pattern_string, c.search.pattern_string,   c.hash.pattern_string};
}

bool url_pattern_has_regexp_groups(const UrlPattern& pattern) {
  const auto& c = pattern.compiled();
  for (const auto* component :
       {&c.protocol, &c.username, &c.password, &c.hostname, &c.port, &c.pathname, &c.search, &c.hash}) {
    if (component->has_regexp_groups) return true;
  }
  return false;
}

Result<std::optional<UrlPatternResult>> url_pattern_exec(const UrlPattern& pattern, std::string_view input,
                                                         std::optional<std::string_view> base_url) {
  std::optional<detail::UrlRecord> base;
  if (base_url) {
    base.emplace();
    // A base or input that does not parse is reported as no match, not as an error.
    if (!detail::basic_url_parse(*base_url, nullptr, *base)) return std::optional<UrlPatternResult>();
  }
  detail::UrlRecord url;
  if (!detail::basic_url_parse(input, base ? &*base : nullptr, url)) return std::optional<UrlPatternResult>();
  // Absent parts become empty strings, so a URL with no query offers "" to the search component.
  const std::string host = url.host.value_or(std::string());
  const std::string port = url.port ? std::to_string(*url.port) : std::string();
  const std::string path = detail::serialize_path(url);
  const std::string query = url.query.value_or(std::string());
  const std::string fragment = url.fragment.value_or(std::string());
  return detail::match_values(pattern.compiled(),
                              {url.scheme, url.username, url.password, host, port, path, query, fragment});
}

Result<std::optional<UrlPatternResult>> url_pattern_exec(const UrlPattern& pattern, const UrlPatternInit& input,
                                                         std::optional<std::string_view> base_url) {
  if (base_url) return fail("a base URL cannot be given with a dictionary input");
  // Components the input does not name are matched as empty strings.
  const UrlPatternInit defaults{"", "", "", "", "", "", "", "", std::nullopt};
  auto applied = detail::process_init(input, detail::InitType::url, defaults);
  if (!applied) return std::optional<UrlPatternResult>();  // an input that does not canonicalize matches nothing
  const UrlPatternInit& a = *applied;
  return detail::match_values(pattern.compiled(), {*a.protocol, *a.username, *a.password, *a.hostname, *a.port,
                                                   *a.pathname, *a.search, *a.hash});
}

bool url_pattern_test(const UrlPattern& pattern, const ParsedUrl& url) {
  const auto& c = pattern.compiled();
  // Eight bytes hold any uint16 in decimal (at most five digits).
  std::array<char, 8> port_buffer{};
  std::string_view port;
  if (url.port) {
    auto [end, ec] = std::to_chars(port_buffer.data(), port_buffer.data() + port_buffer.size(), *url.port);
    port = std::string_view(port_buffer.data(), static_cast<std::size_t>(end - port_buffer.data()));
  }
  // Cheap components first; no result is built, so the common shapes allocate nothing.
  return detail::component_matches(c.protocol, url.scheme, nullptr) &&
         detail::component_matches(c.hostname, url.host ? std::string_view(*url.host) : std::string_view(), nullptr) &&
         detail::component_matches(c.port, port, nullptr) &&
         detail::component_matches(c.username, url.username, nullptr) &&
         detail::component_matches(c.password, url.password, nullptr) &&
         detail::component_matches(c.pathname, url.path, nullptr) &&
         detail::component_matches(c.search, url.query ? std::string_view(*url.query) : std::string_view(), nullptr) &&
         detail::component_matches(c.hash, url.fragment ? std::string_view(*url.fragment) : std::string_view(),
                                   nullptr);
}

// Builds a pattern for an access list from a constructor string. It requires a scheme, and the
// access list's defaults replace absent or empty parts.
Result<UrlPattern> access_url_pattern(std::string_view text) {
  auto init = detail::parse_constructor_string(text);
  if (!init) return std::unexpected(init.error());
  if (!init->protocol) return fail("invalid URL pattern: \"" + std::string(text) + "\" names no scheme");
  // The access list's defaults on top of the standard's: any query, any
  // fragment, and any path when the text gives none or only "/".
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  return detail::create(*init, {});
}

}  // namespace platform
