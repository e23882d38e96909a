#pragma once
// Answers one request of a custom scheme with a status, a type, a body and
// the cross-origin header.
#include <string>
#include <string_view>

#include "compat.hpp"

namespace platform::gtk {

struct SchemeAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string allow_origin;  // the Access-Control-Allow-Origin value
};

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeAnswer answer);

// The value of one request header, or none.
[[nodiscard]] const char* request_header(WebKitURISchemeRequest* request, const char* name);

}  // namespace platform::gtk
