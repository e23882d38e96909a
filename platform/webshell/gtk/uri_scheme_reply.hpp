#pragma once
// Answers one request of a custom scheme with a status, a type, a body and
// the cross-origin header.
#include <string>
#include <string_view>

#include "compat.hpp"
#include "platform/detail/scheme_answer.hpp"

namespace platform::gtk {

using detail::SchemeAnswer;

void finish_scheme_request(WebKitURISchemeRequest* request, SchemeAnswer answer);

// The value of one request header, or none.
[[nodiscard]] const char* request_header(WebKitURISchemeRequest* request, const char* name);

}  // namespace platform::gtk
