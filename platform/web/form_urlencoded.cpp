// The application/x-www-form-urlencoded parser.
#include "platform/url.hpp"
#include "utf8_detail.hpp"

namespace platform {
namespace {

// "+" as a blank, percent escapes decoded, then invalid UTF-8 replaced.
std::string decode_component(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      bytes.push_back(' ');
      continue;
    }
    if (c == '%' && i + 2 < text.size()) {
      const int high = detail::hex_value(text[i + 1]);
      const int low = detail::hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(c);
  }
  if (detail::utf8_valid(bytes)) return bytes;
  std::string text_out;
  text_out.reserve(bytes.size() + 8);
  detail::append_utf8_lossy(text_out, bytes);
  return text_out;
}

}  // namespace

std::vector<QueryPair> form_urlencoded_parse(std::string_view query) {
  std::vector<QueryPair> pairs;
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view piece = query.substr(start, end - start);
    if (!piece.empty()) {
      const std::size_t equals = piece.find('=');
      QueryPair pair;
      if (equals == std::string_view::npos) {
        pair.key = decode_component(piece);
      } else {
        pair.key = decode_component(piece.substr(0, equals));
        pair.value = decode_component(piece.substr(equals + 1));
      }
      pairs.push_back(std::move(pair));
    }
    start = end + 1;
  }
  return pairs;
}

}  // namespace platform
