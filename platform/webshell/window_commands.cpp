// The window area: queries about windows and monitors, and the one toggle
// that changes anything, of the calling window's maximised state.
#include "area_common.hpp"

namespace platform {

namespace {

using detail::AreaArgs;
using detail::MonitorFacts;
using detail::WindowFacts;

struct WindowArea {
  AreaContext context;
};

// queried_window picks the label from the arguments or the caller; a label the backend does not
// know fails with the not-found text.
Result<WindowFacts> facts_of(WindowArea& area, const ServiceRequest& request) {
  AREA_TRY(label, detail::queried_window(AreaArgs(request), request));
  auto facts = area.context.backend->window_facts(label);
  if (!facts) {
    return fail(detail::window_not_found_text(label));
  }
  return facts;
}

// Null JSON when the backend gave no point.
nlohmann::json optional_point(const std::optional<detail::PixelPoint>& point) {
  return point ? detail::point_json(*point) : nlohmann::json();
}

// Null JSON when there is no monitor.
nlohmann::json optional_monitor(const std::optional<MonitorFacts>& monitor) {
  return monitor ? detail::monitor_json(*monitor) : nlohmann::json();
}

// One query: the answer read from the window's facts.
template <nlohmann::json (*Read)(const WindowFacts&)>
CommandReply query(WindowArea& area, ServiceRequest& request) {
  // Each query command is this function with its own reader, so every table entry is a separate
  // function that reads one fact.
  AREA_TRY(facts, facts_of(area, request));
  return Read(facts);
}

nlohmann::json scale_factor(const WindowFacts& f) { return f.scale_factor; }
nlohmann::json inner_position(const WindowFacts& f) { return optional_point(f.inner_position); }
nlohmann::json outer_position(const WindowFacts& f) { return optional_point(f.outer_position); }
nlohmann::json inner_size(const WindowFacts& f) { return detail::size_json(f.inner_size); }
nlohmann::json outer_size(const WindowFacts& f) { return detail::size_json(f.outer_size); }
nlohmann::json is_fullscreen(const WindowFacts& f) { return f.fullscreen; }
nlohmann::json is_minimized(const WindowFacts& f) { return f.minimized; }
nlohmann::json is_maximized(const WindowFacts& f) { return f.maximized; }
nlohmann::json is_focused(const WindowFacts& f) { return f.focused; }
nlohmann::json is_decorated(const WindowFacts& f) { return f.decorated; }
nlohmann::json is_resizable(const WindowFacts& f) { return f.resizable; }
// GTK has no switch of its own for either.
nlohmann::json is_maximizable(const WindowFacts& f) { return f.resizable; }
// Reported as minimizable for every window, whatever its facts.
nlohmann::json is_minimizable(const WindowFacts&) { return true; }
nlohmann::json is_closable(const WindowFacts& f) { return f.closable; }
nlohmann::json is_visible(const WindowFacts& f) { return f.visible; }
nlohmann::json is_enabled(const WindowFacts& f) { return f.enabled; }
nlohmann::json title(const WindowFacts& f) { return f.title; }
nlohmann::json current_monitor(const WindowFacts& f) { return optional_monitor(f.monitor); }
// GTK 4 cannot keep a window above the others; none of ours is.
nlohmann::json is_always_on_top(const WindowFacts&) { return false; }
// Linux has neither activities nor scenes.
nlohmann::json activity_name(const WindowFacts&) { return nullptr; }
nlohmann::json scene_identifier(const WindowFacts&) { return nullptr; }

// Sorted so the list comes in the same order whatever order the backend gives.
CommandReply get_all_windows(WindowArea& area, ServiceRequest&) {
  std::vector<std::string> labels = area.context.backend->window_labels();
  std::sort(labels.begin(), labels.end());
  return labels;
}

// Null when the backend reports no primary monitor.
CommandReply primary_monitor(WindowArea& area, ServiceRequest&) {
  return optional_monitor(area.context.backend->primary_monitor());
}

CommandReply available_monitors(WindowArea& area, ServiceRequest&) {
  nlohmann::json list = nlohmann::json::array();
  for (const MonitorFacts& monitor : area.context.backend->monitors()) {
    list.push_back(detail::monitor_json(monitor));
  }
  return list;
}

// Monitor rectangles are half-open: for a monitor at x 0 and width 1920, x 1919.5 is on it and x
// 1920 is not; the first monitor in the backend's order that contains the point wins, and none
// gives null.
CommandReply monitor_from_point(WindowArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(x, args.number("x"));
  AREA_TRY(y, args.number("y"));
  for (const MonitorFacts& m : area.context.backend->monitors()) {
    const auto left = static_cast<double>(m.position.x);
    const auto top = static_cast<double>(m.position.y);
    if (x >= left && x < left + static_cast<double>(m.size.width) && y >= top &&
        y < top + static_cast<double>(m.size.height)) {
      return detail::monitor_json(m);
    }
  }
  return nlohmann::json();
}

// Null when the backend gives no cursor position.
CommandReply cursor_position(WindowArea& area, ServiceRequest&) {
  return optional_point(area.context.backend->cursor_position());
}

CommandReply theme(WindowArea& area, ServiceRequest& request) {
  // The answer itself is one desktop-wide setting, the same for every window.
  AREA_CHECK(facts_of(area, request));  // an unknown label is still an error
  return area.context.backend->dark_theme() ? "dark" : "light";
}

CommandReply internal_toggle_maximize(WindowArea& area, ServiceRequest& request) {
  // own_window gives the label this page may change; its error is returned as it is.
  AREA_TRY(label, detail::own_window(AreaArgs(request), request));
  AREA_CHECK(area.context.backend->toggle_maximize(label));
  return nlohmann::json();
}

// Every query<...> entry reads one field of the window's facts.
constexpr std::pair<std::string_view, detail::AreaCommand<WindowArea>> kCommands[] = {
    {"get_all_windows", &get_all_windows},
    {"scale_factor", &query<scale_factor>},
    {"inner_position", &query<inner_position>},
    {"outer_position", &query<outer_position>},
    {"inner_size", &query<inner_size>},
    {"outer_size", &query<outer_size>},
    {"is_fullscreen", &query<is_fullscreen>},
    {"is_minimized", &query<is_minimized>},
    {"is_maximized", &query<is_maximized>},
    {"is_focused", &query<is_focused>},
    {"is_decorated", &query<is_decorated>},
    {"is_resizable", &query<is_resizable>},
    {"is_maximizable", &query<is_maximizable>},
    {"is_minimizable", &query<is_minimizable>},
    {"is_closable", &query<is_closable>},
    {"is_visible", &query<is_visible>},
    {"is_enabled", &query<is_enabled>},
    {"title", &query<title>},
    {"current_monitor", &query<current_monitor>},
    {"primary_monitor", &primary_monitor},
    {"monitor_from_point", &monitor_from_point},
    {"available_monitors", &available_monitors},
    {"cursor_position", &cursor_position},
    {"theme", &theme},
    {"is_always_on_top", &query<is_always_on_top>},
    {"activity_name", &query<activity_name>},
    {"scene_identifier", &query<scene_identifier>},
    {"internal_toggle_maximize", &internal_toggle_maximize},
};

}  // namespace

// The handler and its copies share one WindowArea.
ServiceHandler window_commands(AreaContext context) {
  auto area = std::make_shared<WindowArea>(WindowArea{std::move(context)});
  return [area](ServiceRequest& request) { return detail::run_area_command(kCommands, *area, request); };
}

}  // namespace platform
