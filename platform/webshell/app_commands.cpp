// The application-information area: identity texts and listeners.
#include "area_common.hpp"

namespace platform {

namespace {

using detail::AreaArgs;

// The handler returned by `app_commands` captures the area by shared pointer, so every copy of
// that handler uses the same context.
struct AppArea {
  AreaContext context;
};

CommandReply version(AppArea& area, ServiceRequest&) { return area.context.identity.version; }
CommandReply name(AppArea& area, ServiceRequest&) { return area.context.identity.name; }
CommandReply shell_version(AppArea&, ServiceRequest&) { return std::string(SHELL_VERSION); }
CommandReply identifier(AppArea& area, ServiceRequest&) { return area.context.identity.identifier; }

CommandReply bundle_type(AppArea& area, ServiceRequest&) {
  auto type = area.context.backend->bundle_type();
  // Gives JSON null when the backend reports no bundle type.
  return type ? nlohmann::json(*type) : nlohmann::json();
}

CommandReply supports_multiple_windows(AppArea&, ServiceRequest&) { return true; }

// None of the area's application events occurs on Linux; the listener is
// kept all the same, so a page that registers and removes one sees both work.
CommandReply register_listener(AppArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(event, args.text("event"));
  // The handler id must be a non-negative integer; listeners are stored in the page state of the
  // calling window's label.
  AREA_TRY(handler, args.integer("handler", 0, std::numeric_limits<std::int64_t>::max()));
  area.context.states->with(request.window_label, [&](PageState& state) {
    state.app_listeners.emplace(event, handler);
    return 0;
  });
  return nlohmann::json();
}

CommandReply remove_listener(AppArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(event, args.text("event"));
  AREA_TRY(handler, args.integer("handler", 0, std::numeric_limits<std::int64_t>::max()));
  area.context.states->with(request.window_label, [&](PageState& state) {
    // Only the first entry with that event and handler is erased, and the loop stops there because
    // erasing invalidates `it`; a pair that is not found still answers null.
    auto [first, last] = state.app_listeners.equal_range(event);
    for (auto it = first; it != last; ++it) {
      if (it->second == handler) {
        state.app_listeners.erase(it);
        break;
      }
    }
    return 0;
  });
  return nlohmann::json();
}

// Names are matched one by one in table order by `run_area_command`, which gives false for a name
// missing here.
constexpr std::pair<std::string_view, detail::AreaCommand<AppArea>> kCommands[] = {
    {"version", &version},
    {"name", &name},
    {"shell_version", &shell_version},
    {"identifier", &identifier},
    {"bundle_type", &bundle_type},
    {"register_listener", &register_listener},
    {"remove_listener", &remove_listener},
    {"supports_multiple_windows", &supports_multiple_windows},
};

}  // namespace

ServiceHandler app_commands(AreaContext context) {
  // The context is moved in once, so all requests to this area share its identity, backend and
  // page states.
  auto area = std::make_shared<AppArea>(AppArea{std::move(context)});
  return [area](ServiceRequest& request) { return detail::run_area_command(kCommands, *area, request); };
}

}  // namespace platform
