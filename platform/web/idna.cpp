// Domain to ASCII over libidn2, with the checks libidn2 does not make the way
// the URL Standard asks for (A-label validation, the bidi rule across labels).
#include "idna.hpp"
#include "host_code_points.hpp"

#include <idn2.h>
#include <unicode/uchar.h>

#include <cstdint>
#include <limits>
#include <memory>

#include "utf8_detail.hpp"

namespace platform::detail {
namespace {

struct Idn2Free {
  void operator()(uint8_t* p) const { idn2_free(p); }
};

// Longest A-label libidn2 can produce, so the longest one it can check.
constexpr std::size_t kMaxCheckedALabel = 63;

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

bool has_xn_label(std::string_view domain) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = domain.find('.', start);
    if (starts_with_xn(domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start))) {
      return true;
    }
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

// The four code points that transitional and non-transitional processing
// treat differently: sharp s, final sigma, zero width non-joiner and joiner.
bool has_deviation(std::string_view utf8) {
  return utf8.find("\xC3\x9F") != std::string_view::npos || utf8.find("\xCF\x82") != std::string_view::npos ||
         utf8.find("\xE2\x80\x8C") != std::string_view::npos || utf8.find("\xE2\x80\x8D") != std::string_view::npos;
}

// Without deviation code points both processing modes map a label alike, and
// libidn2's transitional mode then applies UTS #46 validity alone; its
// non-transitional mode adds the IDNA2008 repertoire, which is stricter than
// UTS #46 (it refuses symbols such as U+2603). Labels with deviations need
// non-transitional mode, which also carries the joiner rules they need.
std::optional<std::string> idn2_label(std::string_view label, int& rc) {
  rc = IDN2_OK;
  if (label.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string terminated(label);
  const int flags = has_deviation(label) ? IDN2_NONTRANSITIONAL : IDN2_TRANSITIONAL;
  uint8_t* raw = nullptr;
  rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(terminated.c_str()), &raw, flags);
  std::unique_ptr<uint8_t, Idn2Free> out(raw);
  if (rc != IDN2_OK || !out) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out.get()));
}

// Longest label the hyphen-tolerant path below takes on; libidn2 refuses
// longer domains anyway, and encoding stays cheap.
constexpr std::size_t kMaxSplitLabel = 255;

std::string to_utf8(const std::u32string& text);

// libidn2 always applies the hyphen rules (no hyphen at either end, none in
// both the third and fourth place), which the URL Standard turns off. Such a
// label is mapped piece by piece between its hyphens (a hyphen neither maps
// nor composes with its neighbours) and encoded here.
std::optional<std::string> map_label_around_hyphens(std::string_view label) {
  if (label.size() > kMaxSplitLabel) return std::nullopt;
  std::u32string mapped;
  std::size_t start = 0;
  while (true) {
    const std::size_t hyphen = label.find('-', start);
    const std::string_view piece =
        label.substr(start, hyphen == std::string_view::npos ? std::string_view::npos : hyphen - start);
    if (is_ascii(piece)) {
      for (char c : piece) mapped.push_back(static_cast<char32_t>(static_cast<unsigned char>(ascii_lower(c))));
    } else {
      int rc = IDN2_OK;
      auto piece_ascii = idn2_label(piece, rc);
      if (!piece_ascii || piece_ascii->find('.') != std::string::npos) return std::nullopt;
      if (starts_with_xn(*piece_ascii)) {
        auto decoded = punycode_decode(std::string_view(*piece_ascii).substr(4));
        if (!decoded) return std::nullopt;
        mapped += *decoded;
      } else {
        for (char c : *piece_ascii) mapped.push_back(static_cast<char32_t>(static_cast<unsigned char>(c)));
      }
    }
    if (hyphen == std::string_view::npos) break;
    mapped.push_back(U'-');
    start = hyphen + 1;
  }
  bool all_ascii = true;
  for (char32_t cp : mapped) all_ascii = all_ascii && cp < 0x80;
  if (all_ascii) return to_utf8(mapped);
  auto encoded = punycode_encode(mapped);
  if (!encoded) return std::nullopt;
  return "xn--" + *encoded;
}

// One non-ASCII label to its ASCII form (which may hold dots when a code
// point maps to one).
std::optional<std::string> map_label(std::string_view label) {
  int rc = IDN2_OK;
  auto mapped = idn2_label(label, rc);
  if (mapped) return mapped;
  if (rc == IDN2_HYPHEN_STARTEND || rc == IDN2_2HYPHEN) return map_label_around_hyphens(label);
  return std::nullopt;
}

std::string to_utf8(const std::u32string& text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (char32_t cp : text) append_code_point(out, cp);
  return out;
}

// A label that reads as an A-label must decode to a non-ASCII label that is
// valid as it stands (no mapped or ignored code points, in NFC): encoding the
// decoded label again must give the same A-label.
bool valid_a_label(std::string_view label, std::u32string& decoded) {
  if (label.size() > kMaxCheckedALabel) return false;
  auto result = punycode_decode(label.substr(4));
  if (!result || result->empty()) return false;
  bool all_ascii = true;
  for (char32_t cp : *result) all_ascii = all_ascii && cp < 0x80;
  if (all_ascii) return false;
  const auto again = map_label(to_utf8(*result));
  if (!again || *again != label) return false;
  decoded = std::move(*result);
  return true;
}

bool is_rtl_class(UCharDirection d) {
  return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_ARABIC_NUMBER;
}

// RFC 5893 section 2, rules 1 to 6, for one non-empty label of a bidi domain name.
bool satisfies_bidi_rule(const std::u32string& label) {
  if (label.empty()) return true;
  const UCharDirection first = u_charDirection(static_cast<UChar32>(label.front()));
  const bool rtl = first == U_RIGHT_TO_LEFT || first == U_RIGHT_TO_LEFT_ARABIC;
  if (!rtl && first != U_LEFT_TO_RIGHT) return false;
  bool has_en = false;
  bool has_an = false;
  for (char32_t cp : label) {
    const UCharDirection d = u_charDirection(static_cast<UChar32>(cp));
    has_en = has_en || d == U_EUROPEAN_NUMBER;
    has_an = has_an || d == U_ARABIC_NUMBER;
    const bool common = d == U_EUROPEAN_NUMBER || d == U_EUROPEAN_NUMBER_SEPARATOR ||
                        d == U_EUROPEAN_NUMBER_TERMINATOR || d == U_COMMON_NUMBER_SEPARATOR || d == U_OTHER_NEUTRAL ||
                        d == U_BOUNDARY_NEUTRAL || d == U_DIR_NON_SPACING_MARK;
    const bool allowed = common || (rtl ? (d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_ARABIC_NUMBER)
                                        : d == U_LEFT_TO_RIGHT);
    if (!allowed) return false;
  }
  if (rtl && has_en && has_an) return false;
  std::size_t end = label.size();
  while (end > 0 && u_charDirection(static_cast<UChar32>(label[end - 1])) == U_DIR_NON_SPACING_MARK) --end;
  if (end == 0) return false;
  const UCharDirection last = u_charDirection(static_cast<UChar32>(label[end - 1]));
  if (rtl) {
    return last == U_RIGHT_TO_LEFT || last == U_RIGHT_TO_LEFT_ARABIC || last == U_EUROPEAN_NUMBER ||
           last == U_ARABIC_NUMBER;
  }
  return last == U_LEFT_TO_RIGHT || last == U_EUROPEAN_NUMBER;
}

template <class Visit>
bool for_each_label(std::string_view domain, Visit visit) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = domain.find('.', start);
    const std::string_view label =
        domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!visit(label)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::u32string widen_ascii(std::string_view label) { return std::u32string(label.begin(), label.end()); }

// A-label validation for every label, then the bidi rule for every label when
// any of them holds right-to-left text.
bool check_labels(std::string_view domain) {
  bool bidi_domain = false;
  const bool valid = for_each_label(domain, [&](std::string_view label) {
    if (!starts_with_xn(label)) return true;
    std::u32string decoded;
    if (!valid_a_label(label, decoded)) return false;
    for (char32_t cp : decoded) bidi_domain = bidi_domain || is_rtl_class(u_charDirection(static_cast<UChar32>(cp)));
    return true;
  });
  if (!valid) return false;
  if (!bidi_domain) return true;
  return for_each_label(domain, [](std::string_view label) {
    if (!starts_with_xn(label)) return satisfies_bidi_rule(widen_ascii(label));
    auto decoded = punycode_decode(label.substr(4));
    return decoded && satisfies_bidi_rule(*decoded);
  });
}

// Label separators that UTS #46 maps to U+002E: ideographic, fullwidth and
// halfwidth ideographic full stops.
std::size_t find_separator(std::string_view domain, std::size_t from, std::size_t& length) {
  for (std::size_t i = from; i < domain.size(); ++i) {
    if (domain[i] == '.') {
      length = 1;
      return i;
    }
    const std::string_view rest = domain.substr(i);
    if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") || rest.starts_with("\xEF\xBD\xA1")) {
      length = 3;
      return i;
    }
  }
  return std::string_view::npos;
}

// RFC 3492 parameters and bias adaptation, shared by both directions.
constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

std::uint32_t adapt(std::uint32_t delta, std::uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTmin) * kTmax) / 2) {
    delta /= kBase - kTmin;
    k += kBase;
  }
  return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

}  // namespace

std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string output;
  std::size_t in = 0;
  const std::size_t delimiter = input.rfind('-');
  if (delimiter != std::string_view::npos) {
    for (std::size_t j = 0; j < delimiter; ++j) {
      if (static_cast<unsigned char>(input[j]) >= 0x80) return std::nullopt;
      output.push_back(static_cast<char32_t>(input[j]));
    }
    in = delimiter + 1;
  }
  std::uint32_t n = 0x80;
  std::uint32_t i = 0;
  std::uint32_t bias = 72;
  while (in < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return std::nullopt;
      const char c = input[in++];
      std::uint32_t digit = 0;
      if (c >= 'a' && c <= 'z') {
        digit = static_cast<std::uint32_t>(c - 'a');
      } else if (c >= 'A' && c <= 'Z') {
        digit = static_cast<std::uint32_t>(c - 'A');
      } else if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0') + 26;
      } else {
        return std::nullopt;
      }
      if (digit > (kMax - i) / w) return std::nullopt;
      i += digit * w;
      const std::uint32_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
      if (digit < t) break;
      if (w > kMax / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const auto points = static_cast<std::uint32_t>(output.size() + 1);
    bias = adapt(i - old_i, points, old_i == 0);
    if (i / points > kMax - n) return std::nullopt;
    n += i / points;
    i %= points;
    if (n < 0x80 || n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    output.insert(output.begin() + static_cast<std::ptrdiff_t>(i), static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

std::optional<std::string> punycode_encode(const std::u32string& input) {
  auto digit = [](std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); };
  std::string output;
  for (char32_t cp : input) {
    if (cp < 0x80) output.push_back(static_cast<char>(cp));
  }
  const auto basic = static_cast<std::uint32_t>(output.size());
  std::uint32_t handled = basic;
  if (basic > 0) output.push_back('-');
  std::uint32_t n = 0x80;
  std::uint32_t delta = 0;
  std::uint32_t bias = 72;
  while (handled < input.size()) {
    std::uint32_t m = kMax;
    for (char32_t cp : input) {
      if (cp >= n && cp < m) m = cp;
    }
    if (m - n > (kMax - delta) / (handled + 1)) return std::nullopt;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t cp : input) {
      if (cp < n && ++delta == 0) return std::nullopt;
      if (cp != n) continue;
      std::uint32_t q = delta;
      for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
        if (q < t) break;
        output.push_back(digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      output.push_back(digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return output;
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (is_ascii(domain) && !has_xn_label(domain)) {
    // Every label is plain ASCII: UTS #46 processing reduces to lower-casing.
    result.resize(domain.size());
    for (std::size_t i = 0; i < domain.size(); ++i) result[i] = ascii_lower(domain[i]);
  } else {
    result.reserve(domain.size() + 16);
    std::size_t start = 0;
    while (true) {
      std::size_t separator_length = 0;
      const std::size_t separator = find_separator(domain, start, separator_length);
      const std::string_view label =
          domain.substr(start, separator == std::string_view::npos ? std::string_view::npos : separator - start);
      if (is_ascii(label)) {
        for (char c : label) result.push_back(ascii_lower(c));
      } else {
        auto mapped = map_label(label);
        if (!mapped) return std::nullopt;
        result += *mapped;
      }
      if (separator == std::string_view::npos) break;
      result.push_back('.');
      start = separator + separator_length;
    }
    if (!check_labels(result)) return std::nullopt;
  }
  if (result.empty()) return std::nullopt;
  for (char c : result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

}  // namespace platform::detail
