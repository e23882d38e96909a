// Unicode case mapping and White_Space trimming over UTF-8, through ICU.
#include <unicode/casemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>

#include "platform/text.hpp"

namespace platform {

std::string unicode_lower(std::string_view text) {
  if (text.empty()) return {};
  // The root locale ("") gives the language-independent default mapping:
  // no Turkish or Lithuanian special cases, but the full one-to-many forms.
  std::string out(text.size(), '\0');
  // The first attempt uses a buffer the size of the input. Lowercasing can grow the text: U+0130
  // takes 2 bytes and lowercases to "i" plus U+0307, 3 bytes. ICU then reports
  // U_BUFFER_OVERFLOW_ERROR with the needed length, and the second attempt uses that length.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = icu::CaseMap::utf8ToLower("", 0, text.data(), static_cast<int32_t>(text.size()), out.data(),
                                                     static_cast<int32_t>(out.size()), nullptr, status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<std::size_t>(length));
      continue;
    }
    // Any other ICU failure returns the input unchanged instead of failing.
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  // Reached only if the second attempt still overflows; the input comes back unchanged.
  return std::string(text);
}

std::string_view trim_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t start = 0;
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    // U8_NEXT gives a negative value for an ill-formed sequence, so trimming stops at invalid
    // bytes and keeps them.
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    start = next;
  }
  int32_t end = length;
  while (end > start) {
    int32_t previous = end;
    UChar32 c;
    // U8_PREV walks back from `end` but never before `start`, so the two scans cannot cross.
    U8_PREV(s, start, previous, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = previous;
  }
  // The result views the caller's buffer, so `text` must outlive it.
  return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace platform
