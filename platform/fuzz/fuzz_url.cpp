// The URL parser on arbitrary text: "input", or "base\ninput" for a relative one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto newline = text.find('\n');
  platform::Result<platform::ParsedUrl> url = platform::fail("");
  if (newline == std::string_view::npos) {
    url = platform::url_from_text(text);
  } else {
    auto base = platform::url_from_text(text.substr(0, newline));
    if (!base) return 0;
    url = platform::url_from_text(text.substr(newline + 1), *base);
  }
  if (!url) return 0;
  (void)platform::url_origin(*url);
  (void)platform::url_query_items(*url);
  // A serialization parses again to the same address.
  auto again = platform::url_from_text(url->href);
  if (!again || again->href != url->href) std::abort();
  return 0;
}
