#pragma once
// The system's own text for an errno value (thread-safe).
#include <cstring>
#include <string>

namespace platform::detail {

inline std::string errno_text(int error) {
  char buffer[256];
  // GNU strerror_r may answer a static text instead of filling the buffer.
  return std::string(::strerror_r(error, buffer, sizeof buffer));
}

}  // namespace platform::detail
