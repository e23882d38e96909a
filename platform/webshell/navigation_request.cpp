/*
 * Decides the fate of a navigation URI: refused if it doesn't parse, otherwise loaded directly or
 * handed to the hook, depending on has_hook. A new window reuses that decision but also refuses
 * any address whose scheme is about.
 */
#include "platform/detail/navigation_request.hpp"

namespace platform::detail {

NavigationStep frame_navigation_step(std::string_view uri, bool has_hook, UrlParser parse) {
  Result<ParsedUrl> address = parse(uri);
  if (!address) {
    return RefuseNavigation{};
  }
  if (!has_hook) {
    return LoadWithoutHook{std::move(*address)};
  }
  return AskNavigationHook{std::move(*address)};
}

NavigationStep new_window_step(std::string_view uri, bool has_hook, UrlParser parse) {
  NavigationStep step = frame_navigation_step(uri, has_hook, parse);
  const ParsedUrl* address = nullptr;
  if (auto* load = std::get_if<LoadWithoutHook>(&step)) {
    address = &load->address;
  } else if (auto* ask = std::get_if<AskNavigationHook>(&step)) {
    address = &ask->address;
  }
  if (address == nullptr || address->scheme == "about") {
    return RefuseNavigation{};
  }
  return step;
}

}  // namespace platform::detail
