// Temporary stand-in until the URL Standard parser lands (delete with it).
#include "platform/url.hpp"

namespace platform {

// Splits at the first ':' into scheme and rest, with no checking or lower-casing; text with no ':'
// or one at the start fails.
Result<ParsedUrl> url_from_text(std::string_view text) {
  ParsedUrl url;
  auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) {
    return fail("relative URL without a base");
  }
  url.scheme = std::string(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    // The authority runs to the first '/', '?' or '#', and any user info or port stays inside
    // `host` as written.
    auto end = rest.find_first_of("/?#");
    url.host = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  }
  // The fragment is cut off before the query is looked for, so a '?' after '#' stays in the
  // fragment.
  auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  auto question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  url.path = rest.empty() && url.host ? "/" : std::string(rest);
  url.href = std::string(text);
  if (url.host && url.path == "/" && !text.substr(colon + 3).contains('/')) {
    url.href = url.scheme + "://" + *url.host + "/" + (url.query ? "?" + *url.query : "");
  }
  return url;
}

// The base is not consulted, so text without a scheme still fails.
Result<ParsedUrl> url_from_text(std::string_view text, const ParsedUrl& /*base*/) { return url_from_text(text); }

std::vector<QueryPair> url_query_items(const ParsedUrl& /*url*/) { return {}; }

}  // namespace platform
