// The application/x-www-form-urlencoded parser.
#include <algorithm>

#include "platform/text.hpp"
#include "platform/url.hpp"

namespace platform {
namespace {

// "+" as a blank, percent escapes decoded, then invalid UTF-8 replaced. The
// blanks come first, so an escaped "%2B" stays a plus sign.
std::string decode_component(std::string_view text) {
  std::string blanks(text);
  std::replace(blanks.begin(), blanks.end(), '+', ' ');
  return utf8_lossy(percent_decode(blanks));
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
