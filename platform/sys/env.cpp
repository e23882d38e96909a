// The environment as the process got it: bytes, no conversion.
#include <cstring>

#include "platform/env.hpp"

extern char** environ;

namespace platform {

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

}  // namespace platform
