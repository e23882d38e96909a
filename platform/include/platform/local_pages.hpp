#pragma once
// The application's own pages under the shell's page scheme, answered from
// the asset table. Pages are stored Brotli-compressed and decoded per request.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app_context.hpp"

namespace platform {

// The whole decoded stream, fed to the decoder in chunks of at most 4,096
// bytes; none when the stream does not decode or ends early.
[[nodiscard]] std::optional<std::string> brotli_decode(std::span<const std::uint8_t> stored);

// The table's lookup: exact key ("/index.html"), decoded bytes, or none when
// the key is missing or its bytes do not decode.
[[nodiscard]] std::optional<std::string> asset_lookup(const AssetTable& table, std::string_view key);

// The table's listing: its keys, in order.
[[nodiscard]] std::vector<std::string> asset_keys(const AssetTable& table);

struct LocalPageAnswer {
  int status = 0;
  std::string content_type;
  std::string body;
};

// One request under the page scheme, by its full address text. The caller
// adds the Access-Control-Allow-Origin header of the web view; no policy
// header is sent.
[[nodiscard]] LocalPageAnswer serve_local_page(const AssetTable& table, std::string_view request_uri);

// The type for a served key, by its extension.
[[nodiscard]] std::string_view content_type_for(std::string_view key);

}  // namespace platform
