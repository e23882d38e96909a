// The deep-link event's payload reader on arbitrary bytes. Checked against a
// full JSON parse: it takes exactly one array of strings that all parse as
// addresses, and every page it leads to is on the service host itself.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/url.hpp"
#include "shell/app_constants.hpp"
#include "shell/deep_links.hpp"

namespace {

bool array_of_addresses(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    return false;  // the full parser skips a byte-order mark; the reader takes none
  }
  auto value = nlohmann::json::parse(text, nullptr, false, false);
  if (value.is_discarded() || !value.is_array()) {
    return false;
  }
  for (const auto& item : value) {
    if (!item.is_string() || !platform::url_from_text(item.get<std::string>())) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  auto urls = quandor::deep_link_payload_urls(payload);
  if (urls.has_value() != array_of_addresses(payload)) std::abort();
  if (!urls) return 0;
  for (const auto& url : *urls) {
    auto page = quandor::deep_link_target(url);
    if (page.scheme != "https" || !page.host || *page.host != quandor::SERVICE_HOST) std::abort();
  }
  return 0;
}
