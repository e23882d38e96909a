// Semantic Versioning 2.0.0: parsing and serialization.
#include "platform/semver.hpp"

#include "platform/braces.hpp"

namespace platform {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'; }

// Every parse error names the whole input text and then the reason.
std::unexpected<std::string> invalid(std::string_view text, std::string_view why) {
  return fail(fill_braces("invalid version \"{}\": {}", {text, why}));
}

// A numeric identifier: "0" or digits without a leading zero, fitting 64 bits.
Result<std::uint64_t> numeric(std::string_view text, std::string_view part, std::string_view name) {
  // Catches forms like "1..2", where a dot leaves a part empty.
  if (part.empty()) return invalid(text, fill_braces("the {} version is empty", {name}));
  std::uint64_t value = 0;
  for (char c : part) {
    if (!is_digit(c)) return invalid(text, fill_braces("the {} version \"{}\" is not a number", {name, part}));
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying: value * 10 + digit fits in 64 bits exactly when value <=
    // (UINT64_MAX - digit) / 10. "18446744073709551616" is refused at its last digit.
    if (value > (UINT64_MAX - digit) / 10) return invalid(text, fill_braces("the {} version is too large", {name}));
    value = value * 10 + digit;
  }
  // Checked only after every character is known to be a digit, so "0a" reports "not a number". "0"
  // passes and "007" is refused.
  if (part.size() > 1 && part[0] == '0') {
    return invalid(text, fill_braces("the {} version \"{}\" has a leading zero", {name, part}));
  }
  return value;
}

// Dot-separated identifiers; numeric pre-release identifiers have no leading zero.
Result<std::string> identifiers(std::string_view text, std::string_view part, std::string_view name,
                                bool check_leading_zero) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = part.find('.', start);
    // Takes the text up to the next dot, or the rest of the text after the last dot.
    const std::string_view id =
        part.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // Refuses a leading, trailing or doubled dot, as in "1.0.0-alpha..1".
    if (id.empty()) return invalid(text, fill_braces("the {} has an empty identifier", {name}));
    bool all_digits = true;
    for (char c : id) {
      if (!is_identifier_char(c)) {
        return invalid(text,
                       fill_braces("the {} identifier \"{}\" holds a character other than [0-9A-Za-z-]", {name, id}));
      }
      all_digits = all_digits && is_digit(c);
    }
    // Only pre-release identifiers that are all digits must lack a leading zero: "01" is refused,
    // while "0a" and build metadata "001" are accepted.
    if (check_leading_zero && all_digits && id.size() > 1 && id[0] == '0') {
      return invalid(text, fill_braces("the numeric {} identifier \"{}\" has a leading zero", {name, id}));
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // The text is validated but kept exactly as written.
  return std::string(part);
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  if (text.empty()) return fail("invalid version \"\": the text is empty");
  std::string_view rest = text;
  std::string_view build, pre;
  bool has_pre = false;
  // Build metadata is split off first, so dashes inside it do not start a pre-release. In
  // "1.0.0-rc+b-1" the build is "b-1" and the pre-release is "rc".
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    build = rest.substr(plus + 1);
    rest = rest.substr(0, plus);
    if (build.empty()) return invalid(text, "the build metadata after \"+\" is empty");
  }
  // The first dash in what remains starts the pre-release; later dashes belong to it ("1.0.0-x-y"
  // has the pre-release "x-y"). A dash before the core, as in "1-2.0.0", leaves "1" as the core,
  // which the dot check then refuses.
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    has_pre = true;
    if (pre.empty()) return invalid(text, "the pre-release after \"-\" is empty");
  }
  const auto dot1 = rest.find('.');
  const auto dot2 = dot1 == std::string_view::npos ? dot1 : rest.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || rest.find('.', dot2 + 1) != std::string_view::npos) {
    return invalid(text, "expected major.minor.patch");
  }
  SemVer version;
  auto major = numeric(text, rest.substr(0, dot1), "major");
  if (!major) return std::unexpected(major.error());
  auto minor = numeric(text, rest.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = numeric(text, rest.substr(dot2 + 1), "patch");
  if (!patch) return std::unexpected(patch.error());
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  // `pre` is non-empty here, because an empty one was refused above.
  if (has_pre) {
    auto parsed = identifiers(text, pre, "pre-release", true);
    if (!parsed) return std::unexpected(parsed.error());
    version.pre_release = std::move(*parsed);
  }
  if (!build.empty()) {
    auto parsed = identifiers(text, build, "build metadata", false);
    if (!parsed) return std::unexpected(parsed.error());
    version.build = std::move(*parsed);
  }
  return version;
}

// Appends "-" and "+" only for non-empty parts, so a parsed version prints back to its input text.
std::string to_string(const SemVer& version) {
  std::string out =
      std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.patch);
  if (!version.pre_release.empty()) out += "-" + version.pre_release;
  if (!version.build.empty()) out += "+" + version.build;
  return out;
}

}  // namespace platform
