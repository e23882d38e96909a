// The event area: pages listen to and emit events among themselves.
// Emissions of pages reach pages only, never the shell's or the program's
// own listeners, so a page cannot pass for the application.
#include <algorithm>
#include <map>

#include "area_common.hpp"
#include "platform/event_bus.hpp"

namespace platform {

namespace {

using detail::AreaArgs;

// Event names from 1 to 256 characters pass event_name_ok; an empty name or one of 257 characters
// fails.
constexpr std::size_t kMaxEventName = 256;
// A page cannot make the shell keep more listenings than resources.
constexpr std::size_t kMaxListenings = MAX_PAGE_RESOURCES;

// One EventArea is made per event_commands call and shared through a shared_ptr by the returned
// handler, so every command it runs sees the same context.
struct EventArea {
  AreaContext context;
};

// Accepts only ASCII letters, digits and the characters - / : _ . so "app:ready" passes, while "a
// b" fails on the space and "" fails on length.
bool event_name_ok(std::string_view name) {
  if (name.empty() || name.size() > kMaxEventName) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_' || c == '.';
  });
}

// A missing "event" argument fails inside AREA_TRY; a present but bad name fails with a message
// that names the allowed characters.
Result<std::string> event_arg(const AreaArgs& args) {
  AREA_TRY(name, args.text("event"));
  if (!event_name_ok(name)) {
    return fail(args.invalid_value("event", name, "an event name of letters, digits and -/:_."));
  }
  return name;
}

CommandReply listen(EventArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(event, event_arg(args));
  AREA_TRY(target, args.optional_text("target"));
  return area.context.states->with(request.window_label, [&](PageState& state) -> CommandReply {
    // The limit is checked before adding, so a window holds at most kMaxListenings; a call made at
    // exactly the limit fails.
    if (state.listenings.size() >= kMaxListenings) {
      return fail(fill_braces("too many listenings in window `{}`: at most {}",
                              {request.window_label, std::to_string(kMaxListenings)}));
    }
    // Ids come from the window's own counter, so they are unique within one window only; the id is
    // the reply, and unlisten takes it back.
    const std::uint64_t id = state.next_listening++;
    state.listenings.push_back(Listening{id, std::move(event), std::move(target)});
    return id;
  });
}

// Removes only a listening that matches both the id and the event; an unknown id or a different
// event changes nothing, and the reply is null either way.
CommandReply unlisten(EventArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(event, event_arg(args));
  AREA_TRY(id, args.integer("id", 0, std::numeric_limits<std::int64_t>::max()));
  area.context.states->with(request.window_label, [&](PageState& state) {
    std::erase_if(state.listenings,
                  [&](const Listening& l) { return l.id == static_cast<std::uint64_t>(id) && l.event == event; });
    return 0;
  });
  return nlohmann::json();
}

// Hands the emission to every window with a listening that it reaches.
void deliver(EventArea& area, std::string_view event, const nlohmann::json& payload,
             const std::optional<std::string>& target) {
  // Keyed by window label so each window gets one script carrying all of its reached ids, and
  // windows are served in the map's label order.
  std::map<std::string, std::vector<std::uint64_t>> reached;
  area.context.states->each([&](PageState& state) {
    const std::string& window = state.resources.window_label();
    for (const Listening& l : state.listenings) {
      if (l.event != event) {
        continue;
      }
      // With no target every listening of the event hears. With a target, a listening that has its
      // own target hears only when the two targets are equal; otherwise the window's label must
      // equal the target. For example, emit_to "vendedor" reaches untargeted listenings in window
      // "vendedor" and listenings targeted "vendedor" in any window.
      const bool hears = !target || (l.target ? *l.target == *target : window == *target);
      if (hears) {
        reached[window].push_back(l.id);
      }
    }
  });
  // Scripts go out only after the walk over page states has finished.
  for (const auto& [window, ids] : reached) {
    area.context.backend->deliver(window, page_event_script(event, payload, ids));
  }
}

// Without a target the emission reaches every matching listening in every window, the emitting
// window included.
CommandReply emit(EventArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  AREA_TRY(event, event_arg(args));
  AREA_TRY(payload, args.value("payload"));
  deliver(area, event, payload, std::nullopt);
  return nlohmann::json();
}

CommandReply emit_to(EventArea& area, ServiceRequest& request) {
  AreaArgs args(request);
  // The target is read before the event, so a request missing both reports the missing target.
  AREA_TRY(target, args.text("target"));
  AREA_TRY(event, event_arg(args));
  AREA_TRY(payload, args.value("payload"));
  deliver(area, event, payload, target);
  return nlohmann::json();
}

// run_area_command looks up the request's command name in this table.
constexpr std::pair<std::string_view, detail::AreaCommand<EventArea>> kCommands[] = {
    {"listen", &listen},
    {"unlisten", &unlisten},
    {"emit", &emit},
    {"emit_to", &emit_to},
};

}  // namespace

ServiceHandler event_commands(AreaContext context) {
  auto area = std::make_shared<EventArea>(EventArea{std::move(context)});
  return [area](ServiceRequest& request) { return detail::run_area_command(kCommands, *area, request); };
}

}  // namespace platform
