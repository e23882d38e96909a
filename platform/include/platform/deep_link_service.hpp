#pragma once
// The deep-link service: links of the application's own URL schemes. On this
// system a link arrives as a launch argument (the desktop entry's "%u"): the
// first launch's links are its launch links; a second launch's links reach
// the running instance through the single-instance service and go out as the
// application event `DEEP_LINK_EVENT_NAME`, with a JSON array of the links.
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
// The plugin settings key and where the schemes sit under it.
inline constexpr std::string_view DEEP_LINK_SETTINGS_KEY = "deep-link";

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

  // The arguments after the program path that parse as absolute URLs of one
  // of the schemes, in order.
  [[nodiscard]] std::vector<ParsedUrl> links_in(const std::vector<std::string>& args) const;

  // A second launch: emits `DEEP_LINK_EVENT_NAME` with the links among its
  // arguments; nothing when it has none.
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
