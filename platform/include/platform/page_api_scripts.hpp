#pragma once
// The page API scripts that the shell and its two services supply, and the
// link opener's click script.
//
// The texts are templates: before a web view gets them as user scripts, the
// backend passes each through `fill_page_script` with this run's invocation
// key, which replaces `INVOKE_KEY_PLACEHOLDER` (and `CHANNEL_BASE_PLACEHOLDER`
// with "webshell-ipc://localhost/"). Order in a web view: the click script
// first (the shell's services' own scripts), then the three page API scripts.
//
// Page side of events: the core script defines `core.__emit(event, payload)`
// on the page global (non-enumerable); the backend delivers an application
// event to a page by evaluating `page_event_script(event, payload)`
// (platform/event_bus.hpp). Calls go out as
//   POST webshell-ipc://localhost/<encodeURIComponent(command key)>
//   header `INVOKE_KEY_HEADER`: the key; body JSON ("application/json") or
//   raw bytes ("application/octet-stream"); a JSON text longer than 1 Mi
//   UTF-16 code units goes in segments of that length, one request each with
//   `detail::CALL_SEGMENT_HEADER`
// and settle with the JSON body of a 2xx answer, or reject with the text of
// any other answer.
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view INVOKE_KEY_PLACEHOLDER = "__WEBSHELL_INVOKE_KEY__";
inline constexpr std::string_view CHANNEL_BASE_PLACEHOLDER = "__WEBSHELL_CHANNEL_BASE__";

// Defines the shell's global page object with core.invoke.
[[nodiscard]] std::string_view core_page_api_script();
// Adds the deep-link service's member when the global page object exists.
[[nodiscard]] std::string_view deep_link_page_api_script();
// Adds the link opener's member when the global page object exists.
[[nodiscard]] std::string_view opener_page_api_script();
// The link opener's own script: new-window link clicks to http, https,
// mailto and tel addresses go to the opener instead of the engine.
[[nodiscard]] std::string_view opener_click_script();

// The script with this run's key and the channel's base address filled in.
[[nodiscard]] std::string fill_page_script(std::string_view script, std::string_view invoke_key);
// The same with another channel base (the tests' stand-in for the channel).
[[nodiscard]] std::string fill_page_script(std::string_view script, std::string_view invoke_key,
                                           std::string_view channel_base);

}  // namespace platform
