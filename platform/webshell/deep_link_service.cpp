// Deep links: the launch links, the event for a second launch's links, and
// the service's page commands.
#include "platform/deep_link_service.hpp"

#include <algorithm>

#include "platform/ascii.hpp"
#include "platform/braces.hpp"
#include "platform/command.hpp"
#include "platform/shell_commands.hpp"
#include "service_args.hpp"

namespace platform {

namespace {

// A URL scheme by the URL Standard: an ASCII letter, then letters, digits, "+", "-", ".".
bool valid_scheme(std::string_view scheme) {
  // E.g. "my-app+v1" is valid, while "1app" and "" are not.
  if (scheme.empty() || !is_ascii_alpha(scheme.front())) {
    return false;
  }
  return std::all_of(scheme.begin(), scheme.end(),
                     [](char c) { return is_ascii_alnum(c) || c == '+' || c == '-' || c == '.'; });
}

// The answer to every registration command on this system.
constexpr std::string_view kNotHere =
    "not supported on this system: the application's .desktop file registers the scheme";

}  // namespace

// Reads the schemes from the settings entry's "desktop" object, "schemes" member, taken as one
// value or an array. A missing entry or part means no schemes; any item that is not a valid scheme
// string fails the whole setup. Schemes are stored lower-cased, and the launch arguments are
// scanned for links at once.
Result<DeepLinkService> DeepLinkService::from_settings(const std::map<std::string, nlohmann::json>& plugin_settings,
                                                       const std::vector<std::string>& launch_args) {
  std::vector<std::string> schemes;
  if (auto found = plugin_settings.find(std::string(DEEP_LINK_SETTINGS_KEY)); found != plugin_settings.end()) {
    const nlohmann::json& settings = found->second;
    const nlohmann::json* listed = nullptr;
    if (settings.is_object()) {
      if (auto desktop = settings.find("desktop"); desktop != settings.end() && desktop->is_object()) {
        if (auto s = desktop->find("schemes"); s != desktop->end()) {
          listed = &*s;
        }
      }
    }
    if (listed != nullptr) {
      std::vector<nlohmann::json> items =
          listed->is_array() ? listed->get<std::vector<nlohmann::json>>() : std::vector<nlohmann::json>{*listed};
      for (const nlohmann::json& item : items) {
        if (!item.is_string() || !valid_scheme(item.get<std::string>())) {
          return fail("invalid scheme in the settings: " +
                      item.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        }
        schemes.push_back(ascii_lower(item.get<std::string>()));
      }
    }
  }
  DeepLinkService service(std::move(schemes), {});
  // Uses links_in's default first index.
  service.launch_links_ = service.links_in(launch_args);
  return service;
}

// The comparison is exact, so with schemes stored lower-cased "App:x" does not match "app". The
// size check keeps the ':' index in range; "app:" alone still passes.
bool is_deep_link_argument(std::string_view arg, std::string_view scheme) {
  return !scheme.empty() && arg.size() > scheme.size() && arg.starts_with(scheme) && arg[scheme.size()] == ':';
}

// Arguments of one of our schemes that fail to parse as a URL are skipped without an error.
std::vector<ParsedUrl> DeepLinkService::links_in(const std::vector<std::string>& args, std::size_t first) const {
  std::vector<ParsedUrl> links;
  for (std::size_t i = first; i < args.size(); ++i) {
    const bool ours = std::any_of(schemes_.begin(), schemes_.end(),
                                  [&](const std::string& scheme) { return is_deep_link_argument(args[i], scheme); });
    if (!ours) {
      continue;
    }
    if (Result<ParsedUrl> url = url_from_text(args[i])) {
      links.push_back(std::move(*url));
    }
  }
  return links;
}

// A JSON array of each link's href, in the order the links were found.
std::string deep_link_payload(const std::vector<ParsedUrl>& links) {
  nlohmann::json array = nlohmann::json::array();
  for (const ParsedUrl& link : links) {
    array.push_back(link.href);
  }
  return array.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Scans from the first argument, and emits nothing when no link is found.
void DeepLinkService::emit_forwarded_links(const ShellApp& app, const std::vector<std::string>& args) const {
  std::vector<ParsedUrl> links = links_in(args, 0);
  if (!links.empty()) {
    emit_app_event(app, DEEP_LINK_EVENT_NAME, deep_link_payload(links));
  }
}

// Launch links answer null when there are none, otherwise the same array as the event. The three
// registration commands first check for a "scheme" text argument and report its error; otherwise
// they always fail with kNotHere. Any other command returns false, so run() answers that it was
// not found.
bool DeepLinkService::handle(ServiceRequest& request) const {
  if (request.command == DEEP_LINK_LAUNCH_LINKS) {
    if (launch_links_.empty()) {
      request.reply.send(nlohmann::json());
    } else {
      request.reply.send(nlohmann::json::parse(deep_link_payload(launch_links_)));
    }
    return true;
  }
  if (request.command == DEEP_LINK_IS_REGISTERED || request.command == DEEP_LINK_REGISTER ||
      request.command == DEEP_LINK_UNREGISTER) {
    Result<std::string> scheme = detail::required_text_arg(request, "scheme");
    request.reply.send(scheme ? fail(std::string(kNotHere)) : fail(scheme.error()));
    return true;
  }
  return false;
}

}  // namespace platform
