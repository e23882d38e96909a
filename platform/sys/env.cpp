// The environment as the process got it: bytes, no conversion.
#include <stdlib.h>

#include <cstring>

#include "platform/env.hpp"

extern char** environ;

namespace platform {

// A name that is empty or holds '=' can match no entry. For the name PATH, the entry PATH=/bin
// passes (9 > 4, the prefix matches, '=' at index 4) and gives /bin, while PATHX=1 fails the '='
// check.
std::optional<std::string> read_env(std::string_view name) {
  if (name.empty() || name.find('=') != std::string_view::npos) {
    return std::nullopt;
  }
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
      return std::string(text.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

// A NUL would cut the C strings that setenv receives. An existing value of the name is
// overwritten.
bool write_env(std::string_view name, std::string_view value) {
  if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos ||
      value.find('\0') != std::string_view::npos) {
    return false;
  }
  return ::setenv(std::string(name).c_str(), std::string(value).c_str(), 1) == 0;
}

}  // namespace platform
