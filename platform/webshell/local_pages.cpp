// The asset server's side of the application's own pages.
#include "platform/local_pages.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include <brotli/decode.h>

#include "platform/shell_names.hpp"
#include "platform/text.hpp"

namespace platform {

namespace {

// Input is handed to the decoder at most this many bytes at a time, while output is drained
// through a separate 16384-byte buffer.
constexpr std::size_t kInputChunk = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

// Decodes one whole stored Brotli stream into a string. It returns nullopt if the decoder can't be
// created, if the data is corrupt, if the stream ends early or if bytes follow its end. Each outer
// pass offers up to 4096 input bytes, and the inner loop keeps emptying the output buffer for as
// long as the decoder reports that it needs more output space.
std::optional<std::string> brotli_decode(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) {
    return std::nullopt;
  }
  std::string out;
  std::array<std::uint8_t, 16384> buffer{};
  std::size_t offset = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (true) {
    std::size_t chunk = std::min(kInputChunk, stored.size() - offset);
    const std::uint8_t* next_in = stored.data() + offset;
    std::size_t available_in = chunk;
    do {
      std::uint8_t* next_out = buffer.data();
      std::size_t available_out = buffer.size();
      result =
          BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
      // The decoder wrote the buffer's size minus the space still free, so only that many bytes
      // are appended.
      out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    // Offset advances only by the bytes actually consumed, and unread bytes are offered again on
    // the next pass. For example, a 4096-byte chunk with 96 bytes left unread advances the offset
    // by 4000.
    offset += chunk - available_in;
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes after the end of the stream make it no stream of ours.
      if (offset != stored.size()) {
        return std::nullopt;
      }
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_ERROR) {
      return std::nullopt;
    }
    // Needs more input: none left means the stream ended early.
    if (offset >= stored.size()) {
      return std::nullopt;
    }
  }
}

// Looks the key up exactly and decodes the entry. An unknown key and an undecodable entry both
// give nullopt.
std::optional<std::string> asset_lookup(const AssetTable& table, std::string_view key) {
  auto found = table.pages.find(key);
  if (found == table.pages.end()) {
    return std::nullopt;
  }
  return brotli_decode(found->second);
}

std::vector<std::string> asset_keys(const AssetTable& table) {
  std::vector<std::string> keys;
  keys.reserve(table.pages.size());
  for (const auto& [key, bytes] : table.pages) {
    keys.push_back(key);
  }
  return keys;
}

// Chooses the MIME type by suffix, in table order, and the first match wins. For example,
// "/app.mjs" gives text/javascript and "/data.bin" gives application/octet-stream.
std::string_view content_type_for(std::string_view key) {
  struct Type {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr std::array<Type, 12> kTypes = {{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
  }};
  for (const auto& type : kTypes) {
    if (key.ends_with(type.extension)) {
      return type.mime;
    }
  }
  return "application/octet-stream";
}

LocalPageAnswer serve_local_page(const AssetTable& table, std::string_view request_uri) {
  // Query and fragment are cut off first, so "…/a.css?v=2" looks up "/a.css".
  std::string_view address = request_uri.substr(0, request_uri.find_first_of("?#"));

  std::string origin(SHELL_PAGE_SCHEME);
  origin += "://localhost";
  std::string_view raw_path;
  // Only an address on this scheme's localhost origin yields a path. Any other address, and the
  // bare origin, leave raw_path empty, so index.html is served.
  if (address.starts_with(origin) && address.size() > origin.size()) {
    raw_path = address.substr(origin.size());
  }
  // One trailing slash is dropped, so "/docs/" is tried as docs, docs.html and docs/index.html.
  if (raw_path.ends_with('/')) {
    raw_path.remove_suffix(1);
  }

  std::string path = utf8_lossy(percent_decode(raw_path));
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  // Candidates are tried in order: the exact path, the path with .html, the folder's index, and
  // finally the root index. For example, "about" tries /about, /about.html, /about/index.html,
  // then /index.html.
  const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html", "index.html"};
  for (const auto& candidate : candidates) {
    std::string key = candidate.starts_with('/') ? candidate : "/" + candidate;
    std::optional<std::string> bytes = asset_lookup(table, key);
    if (!bytes) {
      continue;
    }
    LocalPageAnswer answer;
    answer.status = 200;
    answer.content_type = std::string(content_type_for(key));
    // HTML bodies go through utf8_lossy, and every other body is returned as the decoded bytes.
    answer.body = key.ends_with(".html") ? utf8_lossy(*bytes) : std::move(*bytes);
    return answer;
  }
  // Status 500 comes back only when even /index.html can't be found or decoded.
  return LocalPageAnswer{500, "text/plain", "asset not found: " + path};
}

}  // namespace platform
