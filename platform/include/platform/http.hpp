#pragma once
// One HTTPS GET with a new client per call (libcurl underneath).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/url.hpp"

namespace platform {

struct HttpClientOptions {
  // Extra CA bundle; only tests set it, the program relies on the system store.
  std::optional<std::string> ca_file;
  long connect_timeout_seconds = 30;
};

enum class HttpFailure { request, read };
struct HttpError {
  HttpFailure kind;     // request: before the body; read: while reading it
  std::string message;  // the client's own error text
};

// Delivers the decoded body in pieces; `on_body` answers false to stop reading
// (which is not an error).
[[nodiscard]] std::expected<void, HttpError> web_get(const ParsedUrl& url,
                                                     const std::function<bool(std::string_view)>& on_body,
                                                     const HttpClientOptions& options = {});

}  // namespace platform
