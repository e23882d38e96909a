// Domain to ASCII: UTS #46 processing through ICU, with the URL Standard's
// settings (CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off, CheckBidi
// and CheckJoiners on, non-transitional) and its own checks around it.
#include "idna.hpp"

#include <unicode/uidna.h>

#include <cstdint>
#include <limits>

#include "host_code_points.hpp"
#include "platform/ascii.hpp"

namespace platform::detail {
namespace {

constexpr std::uint32_t kUts46Options =
    UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;

// ICU always reports what CheckHyphens and VerifyDnsLength would refuse; with
// both off these are not errors. Every other error bit refuses the domain.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                         UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// Opened once per process and never changed afterwards, so it is shared by
// every thread. It is never closed: a worker may still parse a URL while the
// process exits.
const UIDNA* uts46() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(kUts46Options, &status);
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return idna;
}

// An ASCII domain without a label that starts with "xn--" only needs
// lower-casing: UTS #46 maps nothing else in ASCII, and with the hyphen, STD3
// and length checks off it refuses nothing there either.
bool is_plain_ascii(std::string_view domain) {
  std::size_t label_start = 0;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    const char c = domain[i];
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    if (c == '.') {
      label_start = i + 1;
    } else if (i == label_start + 3 && c == '-' && domain[i - 1] == '-' && ascii_lower(domain[i - 2]) == 'n' &&
               ascii_lower(domain[i - 3]) == 'x') {
      return false;
    }
  }
  return true;
}

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  // Mapping and Punycode rarely grow a domain by more than this; if they do,
  // ICU says how much room it needs and the call is made once more.
  std::string out(domain.size() + domain.size() / 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                  static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && length > 0) {
      out.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    // A failure status covers what ICU cannot process at all, such as a
    // label too long for its Punycode encoder (over 1000 code points).
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::optional<std::string> result;
  if (is_plain_ascii(domain)) {
    result.emplace(domain.size(), '\0');
    for (std::size_t i = 0; i < domain.size(); ++i) (*result)[i] = ascii_lower(domain[i]);
  } else {
    result = uts46_to_ascii(domain);
  }
  if (!result || result->empty()) return std::nullopt;
  for (char c : *result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

}  // namespace platform::detail
