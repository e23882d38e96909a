#pragma once
// One HTTPS GET with a new client per call (libcurl underneath): redirects
// (301, 302, 303, 307, 308 with a "location") only to https, at most four, their
// own bodies never read; no proxy, no cookies, the system's CA store.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/url.hpp"

namespace platform {

struct HttpClientOptions {
  // Extra CA bundle; only tests set it, the program relies on the system store.
  std::optional<std::string> ca_file;
  long connect_timeout_seconds = 30;
  // A transfer that receives nothing for this long (waiting for the answer or
  // in the middle of the body) gives up.
  long stall_timeout_seconds = 60;
  // A transfer that receives fewer than `low_speed_bytes_per_second` times
  // `low_speed_seconds` bytes (headers and body as they come off the wire,
  // before decoding) within any span of `low_speed_seconds` gives up too, so
  // a trickle cannot hold a call for ever. 0 in either turns the rule off.
  long low_speed_bytes_per_second = 1024;
  long low_speed_seconds = 60;
  // Only tests: "host:port:address" entries that bypass name resolution.
  std::vector<std::string> resolve;
};

enum class HttpFailure { request, read };
struct HttpError {
  HttpFailure kind;     // request: before the body; read: while reading it
  std::string message;  // the client's own error text
};

// What is known about the final response when its body is about to start.
struct HttpResponseStart {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // as announced, before decoding
  bool encoded = false;                         // a content encoding is being decoded
};

// Delivers the decoded body in pieces; `on_body` answers false to stop reading
// (which is not an error).
[[nodiscard]] std::expected<void, HttpError> web_get(const ParsedUrl& url,
                                                     const std::function<bool(std::string_view)>& on_body,
                                                     const HttpClientOptions& options = {});
// The same, telling `on_start` about the final response before its first byte.
[[nodiscard]] std::expected<void, HttpError> web_get(const ParsedUrl& url,
                                                     const std::function<void(const HttpResponseStart&)>& on_start,
                                                     const std::function<bool(std::string_view)>& on_body,
                                                     const HttpClientOptions& options = {});

// The client's own User-Agent text: its name and version.
[[nodiscard]] std::string http_client_agent();

}  // namespace platform
