/*
 * Supplies the two start-up scripts of a window. The back-button script is handed out as embedded
 * text, unchanged. The update watcher is rebuilt on every call by filling the three {{NAME}}
 * markers of its embedded template with values escaped for a JavaScript string literal.
 */
#include "shell/page_scripts.hpp"

#include <array>
#include <utility>

#include "platform/shell_names.hpp"
#include "platform/text.hpp"

namespace quandor::embedded {
extern const std::string_view back_button_js;
extern const std::string_view update_watcher_js;
}  // namespace quandor::embedded

namespace quandor {

namespace {

// Replaces every "{{NAME}}" of the template in one pass, so that an inserted
// text is never read again as a marker.
std::string fill_markers(std::string_view templ,
                         const std::array<std::pair<std::string_view, std::string>, 3>& values) {
  std::string out;
  out.reserve(templ.size() + 64);
  std::size_t at = 0;
  while (at < templ.size()) {
    std::size_t open = templ.find("{{", at);
    if (open == std::string_view::npos) {
      // When no marker is left the loop stops, and the tail from `at` onward is appended after it.
      break;
    }
    out.append(templ.substr(at, open - at));
    bool filled = false;
    for (const auto& [name, value] : values) {
      std::string_view rest = templ.substr(open + 2);
      // A name counts only when "}}" follows it directly: "{{VERSAO}}" is replaced, while
      // "{{VERSAO }}" is not.
      if (rest.starts_with(name) && rest.substr(name.size()).starts_with("}}")) {
        out += value;
        at = open + 2 + name.size() + 2;
        filled = true;
        break;
      }
    }
    // An unknown or unclosed marker keeps its "{{" as literal text and the scan resumes right
    // after it. So "{{X}}" comes out unchanged, with "X}}" copied on the next pass.
    if (!filled) {
      out += "{{";
      at = open + 2;
    }
  }
  // This also covers the exit by break, where the text after the last marker has not been copied
  // yet.
  if (at < templ.size()) {
    out.append(templ.substr(at));
  }
  return out;
}

}  // namespace

std::string_view back_button_script() { return embedded::back_button_js; }

std::string update_watcher_script(std::string_view version, std::string_view service_host) {
  return fill_markers(embedded::update_watcher_js,
                      {{
                          {"VERSAO", platform::js_string_content(version)},
                          {"SERVICE_HOST", platform::js_string_content(service_host)},
                          {"SHELL_PAGE_GLOBAL", platform::js_string_content(platform::SHELL_PAGE_GLOBAL)},
                      }});
}

}  // namespace quandor
