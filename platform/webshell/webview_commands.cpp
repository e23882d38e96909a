// The web-view area: which web views there are, where they sit, and the
// developer tools of the calling one.
#include "area_common.hpp"

namespace platform {

namespace {

using detail::AreaArgs;
using detail::WebViewFacts;

struct WebViewArea {
  AreaContext context;
};

// Uses the "label" argument if given, else the caller's own web view, and returns the first entry
// in the backend's list with that label.
Result<WebViewFacts> queried_webview(WebViewArea& area, const ServiceRequest& request) {
  AREA_TRY(label, AreaArgs(request).optional_text("label"));
  const std::string wanted = label ? *label : request.webview_label;
  for (WebViewFacts& facts : area.context.backend->webviews()) {
    if (facts.label == wanted) {
      return std::move(facts);
    }
  }
  return fail(fill_braces("web view `{}` not found", {wanted}));
}

// Each entry gives only the web view's label and its window.
CommandReply get_all_webviews(WebViewArea& area, ServiceRequest&) {
  nlohmann::json list = nlohmann::json::array();
  for (const WebViewFacts& facts : area.context.backend->webviews()) {
    list.push_back({{"label", facts.label}, {"window", facts.window}});
  }
  return list;
}

CommandReply webview_position(WebViewArea& area, ServiceRequest& request) {
  AREA_TRY(facts, queried_webview(area, request));
  return detail::point_json(facts.position);
}

CommandReply webview_size(WebViewArea& area, ServiceRequest& request) {
  AREA_TRY(facts, queried_webview(area, request));
  return detail::size_json(facts.size);
}

// A page may name only itself; an absent label means the caller's web view.
CommandReply internal_toggle_devtools(WebViewArea& area, ServiceRequest& request) {
  AREA_TRY(label, AreaArgs(request).optional_text("label"));
  if (label && *label != request.webview_label) {
    return fail(fill_braces("a page may change only its own window, not `{}`", {*label}));
  }
  // A backend failure is returned as the command's error.
  AREA_CHECK(area.context.backend->toggle_devtools(request.webview_label));
  return nlohmann::json();
}

// Looked up by command name in run_area_command.
constexpr std::pair<std::string_view, detail::AreaCommand<WebViewArea>> kCommands[] = {
    {"get_all_webviews", &get_all_webviews},
    {"webview_position", &webview_position},
    {"webview_size", &webview_size},
    {"internal_toggle_devtools", &internal_toggle_devtools},
};

}  // namespace

// The handler and its copies share one WebViewArea.
ServiceHandler webview_commands(AreaContext context) {
  auto area = std::make_shared<WebViewArea>(WebViewArea{std::move(context)});
  return [area](ServiceRequest& request) { return detail::run_area_command(kCommands, *area, request); };
}

}  // namespace platform
