// The page scripts as embedded texts, and the filling of the per-run values.
#include "platform/page_api_scripts.hpp"

#include "platform/shell_names.hpp"

namespace platform::embedded {
extern const std::string_view webshell_core_js;
extern const std::string_view webshell_deep_link_js;
extern const std::string_view webshell_opener_js;
extern const std::string_view webshell_opener_click_js;
}  // namespace platform::embedded

namespace platform {

// Accessors for the embedded script texts, unfilled; fill_page_script makes the per-run copies.
std::string_view core_page_api_script() { return embedded::webshell_core_js; }
std::string_view deep_link_page_api_script() { return embedded::webshell_deep_link_js; }
std::string_view opener_page_api_script() { return embedded::webshell_opener_js; }
std::string_view opener_click_script() { return embedded::webshell_opener_click_js; }

namespace {

// Replaces every occurrence from left to right. The search resumes after the inserted text, so
// replacement text is never rescanned; for example, "X" to "XX" in "X" gives "XX".
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string fill_page_script(std::string_view script, std::string_view invoke_key, std::string_view channel_base) {
  std::string text(script);
  // The invoke key is filled first and the channel base second.
  replace_all(text, INVOKE_KEY_PLACEHOLDER, invoke_key);
  replace_all(text, CHANNEL_BASE_PLACEHOLDER, channel_base);
  return text;
}

std::string fill_page_script(std::string_view script, std::string_view invoke_key) {
  // The default channel base is the IPC scheme's localhost root, with a trailing slash.
  std::string base(SHELL_IPC_SCHEME);
  base += "://localhost/";
  return fill_page_script(script, invoke_key, base);
}

}  // namespace platform
