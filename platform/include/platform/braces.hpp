#pragma once
// Fills each "{}" of a message template with the next argument, in order.
// (The standard library here has no std::format.)
#include <initializer_list>
#include <string>
#include <string_view>

namespace platform {

inline std::string fill_braces(std::string_view templ, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(templ.size() + 32);
  auto next = args.begin();
  for (std::size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] == '{' && i + 1 < templ.size() && templ[i + 1] == '}' && next != args.end()) {
      out += *next++;
      ++i;
    } else {
      out += templ[i];
    }
  }
  return out;
}

}  // namespace platform
