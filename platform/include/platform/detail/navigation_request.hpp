#pragma once
// The first step of every navigation decision, before any hook is asked:
// what the backend does with the address text the engine reports. Kept apart
// from the engine so that it can be tested with any URL parser.
#include <string_view>
#include <variant>

#include "platform/result.hpp"
#include "platform/url.hpp"

namespace platform::detail {

using UrlParser = Result<ParsedUrl> (*)(std::string_view text);

// Cancelled without asking anyone: nothing loads and nothing is handed to
// the system.
struct RefuseNavigation {
  bool operator==(const RefuseNavigation&) const = default;
};
// The window has no hook: whatever parses loads.
struct LoadWithoutHook {
  ParsedUrl address;
  bool operator==(const LoadWithoutHook&) const = default;
};
// The hook decides.
struct AskNavigationHook {
  ParsedUrl address;
  bool operator==(const AskNavigationHook&) const = default;
};
using NavigationStep = std::variant<RefuseNavigation, LoadWithoutHook, AskNavigationHook>;

// A navigation in a frame (top level or framed). An address that the shell's
// parser refuses never loads: the engine may read it otherwise than we do,
// and the hook could not judge what it cannot see.
[[nodiscard]] NavigationStep frame_navigation_step(std::string_view uri, bool has_hook,
                                                   UrlParser parse = &url_from_text);

// A request for a new window. The same rules, and a request without an
// address (or for "about:" pages, which would only show an empty window) is
// refused as well.
[[nodiscard]] NavigationStep new_window_step(std::string_view uri, bool has_hook, UrlParser parse = &url_from_text);

}  // namespace platform::detail
