// The seam's URL functions over the basic URL parser.
#include "platform/url.hpp"

#include "url_api.hpp"
#include "url_record.hpp"

namespace platform {
namespace {

ParsedUrl to_parsed(detail::UrlRecord&& record) {
  ParsedUrl url;
  url.href = detail::serialize_url(record);
  url.path = detail::serialize_path(record);
  url.scheme = std::move(record.scheme);
  url.username = std::move(record.username);
  url.password = std::move(record.password);
  url.host = std::move(record.host);
  url.port = record.port;
  url.query = std::move(record.query);
  url.fragment = std::move(record.fragment);
  url.opaque_path = record.opaque_path;
  return url;
}

}  // namespace

Result<ParsedUrl> url_from_text(std::string_view text) {
  detail::UrlRecord record;
  if (!detail::basic_url_parse(text, nullptr, record)) return fail("invalid URL");
  return to_parsed(std::move(record));
}

Result<ParsedUrl> url_from_text(std::string_view text, const ParsedUrl& base) {
  // The base is taken from its serialization, which parses back to the same
  // record whatever the other fields of a hand-made value say.
  detail::UrlRecord base_record;
  if (!detail::basic_url_parse(base.href, nullptr, base_record)) return fail("invalid base URL");
  detail::UrlRecord record;
  if (!detail::basic_url_parse(text, &base_record, record)) return fail("invalid URL");
  return to_parsed(std::move(record));
}

std::string url_origin(const ParsedUrl& url) {
  detail::UrlRecord record;
  if (!detail::basic_url_parse(url.href, nullptr, record)) return "null";
  return detail::url_origin_of(record);
}

std::vector<QueryPair> url_query_items(const ParsedUrl& url) {
  if (!url.query) return {};
  return form_urlencoded_parse(*url.query);
}

}  // namespace platform
