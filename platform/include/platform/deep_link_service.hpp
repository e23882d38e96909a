#pragma once
// The deep-link service: links of the application's own URL schemes. On this
// system a link arrives as a launch argument (the desktop entry's "%u"): the
// first launch's links are its launch links; a second launch's links reach
// the running instance through the single-instance service and go out as the
// application event `DEEP_LINK_EVENT_NAME`, with a JSON array of the links.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/command.hpp"
#include "platform/result.hpp"
#include "platform/shell.hpp"
#include "platform/url.hpp"

namespace platform {

inline constexpr std::string_view DEEP_LINK_EVENT_NAME = "deep-link://new-url";
// How many second launches' links the shell keeps while the program does not
// listen for them yet (during its start); past it the oldest go.
inline constexpr std::size_t KEPT_DEEP_LINK_EVENTS = 64;
// The plugin settings key and where the schemes sit under it.
inline constexpr std::string_view DEEP_LINK_SETTINGS_KEY = "deep-link";

// The one rule for "this launch argument is a deep link of `scheme`": it
// begins with exactly the scheme's bytes and ":". It is a byte comparison, so
// an argument with the scheme in capitals is none, although the URL parser
// would lower its scheme. The second-launch decision and the links that the
// service takes from arguments both go by this rule.
[[nodiscard]] bool is_deep_link_argument(std::string_view arg, std::string_view scheme);

class DeepLinkService {
 public:
  // `plugin_settings["deep-link"]["desktop"]["schemes"]` (a list of scheme
  // texts, or one text); `launch_args` with the program path first.
  [[nodiscard]] static Result<DeepLinkService> from_settings(
      const std::map<std::string, nlohmann::json>& plugin_settings, const std::vector<std::string>& launch_args);
  DeepLinkService(std::vector<std::string> schemes, std::vector<ParsedUrl> launch_links)
      : schemes_(std::move(schemes)), launch_links_(std::move(launch_links)) {}

  [[nodiscard]] const std::vector<std::string>& schemes() const { return schemes_; }
  // What `startup_deep_links` answers while the service is registered.
  [[nodiscard]] const std::vector<ParsedUrl>& launch_links() const { return launch_links_; }

  // The arguments from `first` on that are deep links of one of the schemes
  // (`is_deep_link_argument`), parsed, in order. One that does not parse as
  // a URL cannot go out as a link and is left out.
  [[nodiscard]] std::vector<ParsedUrl> links_in(const std::vector<std::string>& args, std::size_t first = 1) const;

  // A second launch: emits `DEEP_LINK_EVENT_NAME` with the links among all of
  // its arguments, the program path included, as the second-launch decision
  // counts them; nothing when it has none.
  void emit_forwarded_links(const ShellApp& app, const std::vector<std::string>& args) const;

  // The service's page commands (launch links, is registered, register,
  // unregister); false for any other name.
  bool handle(ServiceRequest& request) const;

 private:
  std::vector<std::string> schemes_;
  std::vector<ParsedUrl> launch_links_;
};

// The event payload: a JSON array of the links' full texts.
[[nodiscard]] std::string deep_link_payload(const std::vector<ParsedUrl>& links);

}  // namespace platform
