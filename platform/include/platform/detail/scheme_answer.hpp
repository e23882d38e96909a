#pragma once
// One answer to a request of one of the shell's schemes, as the backend
// finishes it: the command channel's replies and the asset server's pages.
#include <string>

namespace platform::detail {

struct SchemeAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
  std::string allow_origin;  // the Access-Control-Allow-Origin value
};

}  // namespace platform::detail
