/*
 * Turns a SchemeAnswer into WebKit's answer to a custom-scheme request, and reads single headers
 * from such a request. The body becomes the response stream without a copy, and every response
 * carries the answer's status, content type and allowed origin, plus no-store caching.
 */
#include "uri_scheme_reply.hpp"

#include <libsoup/soup.h>

#include "gobject_ref.hpp"

namespace platform::gtk {

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeAnswer answer) {
  // The body moves to a heap string that the GBytes owns; the free function deletes it once the
  // last reference to the bytes is gone.
  auto* bytes = new std::string(std::move(answer.body));
  GBytes* data = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer text) { delete static_cast<std::string*>(text); }, bytes);
  auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(data));
  const auto length = static_cast<gint64>(g_bytes_get_size(data));
  // The memory stream holds its own reference, so dropping ours leaves the bytes alive for as long
  // as the response reads them.
  g_bytes_unref(data);

  auto response = GRef<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", answer.allow_origin.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The response takes the headers over.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

const char* request_header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  // A request without headers answers null, like a header that is absent.
  return headers != nullptr ? soup_message_headers_get_one(headers, name) : nullptr;
}

}  // namespace platform::gtk
