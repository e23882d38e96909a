// The resources area: a page releases what it holds by id.
#include "area_common.hpp"

namespace platform {

namespace {

struct ResourcesArea {
  AreaContext context;
};

CommandReply close(ResourcesArea& area, ServiceRequest& request) {
  AREA_TRY(rid, detail::AreaArgs(request).rid());
  // Taken out under the lock, dropped after it: a status-bar icon's
  // destructor talks to the session bus.
  std::optional<Resource> gone;
  Status removed = area.context.states->with(request.window_label, [&](PageState& state) -> Status {
    auto all = state.resources.take(rid);
    if (!all) {
      return fail(all.error());
    }
    gone = std::move(*all);
    return {};
  });
  if (!removed) {
    return fail(removed.error());
  }
  gone.reset();
  return nlohmann::json();
}

constexpr std::pair<std::string_view, detail::AreaCommand<ResourcesArea>> kCommands[] = {{"close", &close}};

}  // namespace

ServiceHandler resources_commands(AreaContext context) {
  auto area = std::make_shared<ResourcesArea>(ResourcesArea{std::move(context)});
  return [area](ServiceRequest& request) { return detail::run_area_command(kCommands, *area, request); };
}

}  // namespace platform
