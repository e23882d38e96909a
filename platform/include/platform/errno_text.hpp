#pragma once
// The system's own text for an errno value, safe on any thread (std::strerror
// may share one buffer between threads).
#include <cstring>
#include <string>

namespace platform {

[[nodiscard]] inline std::string errno_text(int error) {
  char buffer[256];
  // GNU strerror_r may answer a static text instead of filling the buffer.
  return std::string(::strerror_r(error, buffer, sizeof buffer));
}

}  // namespace platform
