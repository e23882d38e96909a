// The basic URL parser: the URL Standard's state machine over UTF-8 bytes.
// Every code point that matters to the machine is ASCII, so walking bytes
// gives the same result as walking code points; bytes of other code points
// are only ever copied or percent-encoded.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ascii.hpp"
#include "url_percent.hpp"
#include "url_record.hpp"
#include "utf8_detail.hpp"

namespace platform::detail {
namespace {

// Sentinel passed to the state methods once the pointer reaches the end of the input. Bytes are
// handed over as unsigned char (0 to 255), so -1 never equals a real byte.
constexpr int kEof = -1;

// The comparison is case-insensitive, so "%2E" counts as a single dot as well as "." and "%2e".
bool is_single_dot(std::string_view s) { return s == "." || ascii_lower_equals(s, "%2e"); }

// Accepts the four spellings "..", ".%2e", "%2e." and "%2e%2e", each compared case-insensitively,
// so ".%2E" also counts as a double dot.
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_lower_equals(s, ".%2e") || ascii_lower_equals(s, "%2e.") || ascii_lower_equals(s, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view s) {
  // Exactly two bytes: an ASCII letter, then ':' or '|'. "C|" qualifies, but "C:x" does not.
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

// Only the ':' form is normalized. "C|" is a drive letter but not a normalized one.
bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

bool starts_with_windows_drive_letter(std::string_view s) {
  // The drive letter must either end the string or be followed by '/', '\\', '?' or '#'. For
  // example, "C:/x" and "C:" qualify, while "C:x" does not.
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

bool includes_credentials(const UrlRecord& url) { return !url.username.empty() || !url.password.empty(); }

void shorten_path(UrlRecord& url) {
  // A file URL whose only segment is a normalized drive letter such as "C:" keeps that segment, so
  // ".." cannot climb above the drive. An empty path is left unchanged.
  if (url.scheme == "file" && url.path.size() == 1 && is_normalized_windows_drive_letter(url.path[0])) return;
  if (!url.path.empty()) url.path.pop_back();
}

// The input as the machine sees it: a scalar value string (invalid UTF-8
// replaced) without ASCII tab or newline, and, when no URL is given, without
// leading and trailing C0 control or space.
std::string_view prepare_input(std::string_view input, bool trim, std::string& storage) {
  // Drops bytes 0x00 to 0x20 from both ends. These are the C0 controls and space. The caller asks
  // for this only when parsing a whole URL, not when a state override is set.
  if (trim) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) input.remove_prefix(1);
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) input.remove_suffix(1);
  }
  bool has_tab_or_newline = false;
  bool ascii = true;
  // A single pass finds both facts. An all-ASCII input then skips UTF-8 validation entirely.
  for (char c : input) {
    has_tab_or_newline = has_tab_or_newline || c == '\t' || c == '\n' || c == '\r';
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  const bool valid = ascii || utf8_valid(input);
  // Fast path: the returned view points into the caller's input, and storage is left untouched.
  // Otherwise the view points into storage, so the caller must keep storage alive for as long as
  // the view is used.
  if (!has_tab_or_newline && valid) return input;
  std::string cleaned;
  cleaned.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
  }
  if (valid) {
    storage = std::move(cleaned);
  } else {
    storage.clear();
    storage.reserve(cleaned.size() + 8);
    append_utf8_lossy(storage, cleaned);
  }
  return storage;
}

// Runs the state machine once over a prepared input. It keeps a view of the input, a pointer to
// the base and a reference to the output record, and does not own any of them. The state methods
// share buffer_, pointer_ and the three flags for the whole run.
class Parser {
 public:
  // Without an override, url has just been reset, so special_ starts from its empty scheme. With
  // an override, special_ starts from the URL's existing scheme.
  Parser(std::string_view input, const UrlRecord* base, UrlRecord& url, std::optional<UrlState> state_override)
      : input_(input),
        base_(base),
        url_(url),
        override_(state_override),
        state_(state_override.value_or(UrlState::scheme_start)),
        special_(is_special_scheme(url.scheme)) {
    // The reserve is capped at 64 bytes, so a long input does not reserve its full length up
    // front.
    buffer_.reserve(input.size() < 64 ? input.size() : 64);
  }

  bool run() {
    const auto n = static_cast<std::ptrdiff_t>(input_.size());
    // The pointer runs from 0 up to and including n, and position n delivers kEof. States step
    // back with --pointer_ so the same byte is read again in the new state. They step forward with
    // ++pointer_ to skip a byte. They jump by setting pointer_ directly.
    for (pointer_ = 0;; ++pointer_) {
      const int c = pointer_ < n ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer_)]) : kEof;
      const Step step = run_state(c);
      if (step != Step::next) return step == Step::done;
      // The check uses the pointer after the step. If a state backs up at kEof (to n-1), the ++
      // brings it back to n, and kEof is delivered again to the new state.
      if (pointer_ >= n) return true;
    }
  }

 private:
  // next continues the loop. done stops with success, which is how setters end early. failure
  // makes run return false.
  enum class Step { next, done, failure };

  bool special() const { return special_; }

  void set_scheme(std::string_view scheme) {
    if (url_.scheme != scheme) url_.scheme = scheme;
    // special_ is refreshed even when the scheme text is unchanged, since special() reads only
    // this cached flag.
    special_ = is_special_scheme(url_.scheme);
  }

  // The code points after the one at the pointer.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    // At the kEof position n this is n+1, past the size, so the result is empty. At pointer -1 it
    // is the whole input.
    return next <= input_.size() ? input_.substr(next) : std::string_view{};
  }

  // The code points from the pointer to the end.
  std::string_view from_pointer() const {
    const auto at = static_cast<std::size_t>(pointer_);
    // At the kEof position this returns an empty view.
    return at <= input_.size() ? input_.substr(at) : std::string_view{};
  }

  // Percent-encodes the bytes from the pointer up to (not including) the
  // first one `stops` at, and leaves the pointer on the last byte taken, so
  // a state can take a whole run in one step. Runs that need no encoding are
  // appended in one piece.
  template <class Stops>
  void take_run(std::string& out, EncodeSet set, Stops stops) {
    const std::size_t n = input_.size();
    std::size_t i = static_cast<std::size_t>(pointer_);
    // The inner loop measures a run of bytes that neither stop nor need encoding and appends it as
    // one substring. Then one byte is encoded, and the loop repeats. For example, in the path
    // state "ab/cd" appends "ab" and stops before '/'.
    while (i < n && !stops(input_[i])) {
      std::size_t plain = i;
      while (plain < n && !stops(input_[plain]) && !in_encode_set(static_cast<unsigned char>(input_[plain]), set)) {
        ++plain;
      }
      out.append(input_.substr(i, plain - i));
      i = plain;
      if (i < n && !stops(input_[i])) {
        append_percent_encoded(out, static_cast<unsigned char>(input_[i]), set);
        ++i;
      }
    }
    // Leaving the pointer on the last byte taken means run's ++ lands on the stop byte, which the
    // state then sees as c. In the "ab/" example the pointer rests on 'b'.
    pointer_ = static_cast<std::ptrdiff_t>(i) - 1;
  }

  Step run_state(int c) {
    switch (state_) {
      case UrlState::scheme_start:
        return scheme_start(c);
      case UrlState::scheme:
        return scheme(c);
      case UrlState::no_scheme:
        return no_scheme(c);
      case UrlState::special_relative_or_authority:
        return special_relative_or_authority(c);
      case UrlState::path_or_authority:
        return path_or_authority(c);
      case UrlState::relative:
        return relative(c);
      case UrlState::relative_slash:
        return relative_slash(c);
      case UrlState::special_authority_slashes:
        return special_authority_slashes(c);
      case UrlState::special_authority_ignore_slashes:
        return special_authority_ignore_slashes(c);
      case UrlState::authority:
        return authority(c);
      case UrlState::host:
      // Host and hostname share one method. host() tells them apart by comparing override_.
      case UrlState::hostname:
        return host(c);
      case UrlState::port:
        return port(c);
      case UrlState::file:
        return file(c);
      case UrlState::file_slash:
        return file_slash(c);
      case UrlState::file_host:
        return file_host(c);
      case UrlState::path_start:
        return path_start(c);
      case UrlState::path:
        return path(c);
      case UrlState::opaque_path:
        return opaque_path(c);
      case UrlState::query:
        return query(c);
      case UrlState::fragment:
        return fragment(c);
    }
    // Reached only for a state value not listed above.
    return Step::failure;
  }

  Step scheme_start(int c) {
    if (is_ascii_alpha(c)) {
      buffer_.push_back(ascii_lower(c));
      state_ = UrlState::scheme;
    } else if (!override_) {
      state_ = UrlState::no_scheme;
      // Without an override, a non-letter first byte is read again as the start of a relative
      // reference.
      --pointer_;
    } else {
      return Step::failure;
    }
    return Step::next;
  }

  Step scheme(int c) {
    if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
      buffer_.push_back(ascii_lower(c));
      return Step::next;
    }
    if (c == ':') {
      if (override_) {
        // A setter may not move a URL between special and non-special schemes,
        // nor give "file" to a URL with credentials or a port, nor leave "file"
        // with an empty host.
        const bool url_special = special();
        const bool buffer_special = is_special_scheme(buffer_);
        if (url_special != buffer_special) return Step::failure;
        if ((includes_credentials(url_) || url_.port) && buffer_ == "file") return Step::failure;
        if (url_.scheme == "file" && url_.host && url_.host->empty()) return Step::failure;
      }
      set_scheme(buffer_);
      if (override_) {
        // Switching scheme through a setter drops a port that is the new scheme's default. For
        // example, "http" with port 443 changed to "https" leaves no port.
        if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
        return Step::done;
      }
      buffer_.clear();
      if (url_.scheme == "file") {
        state_ = UrlState::file;
      } else if (special() && base_ && base_->scheme == url_.scheme) {
        state_ = UrlState::special_relative_or_authority;
      } else if (special()) {
        state_ = UrlState::special_authority_slashes;
      } else if (remaining().starts_with('/')) {
        state_ = UrlState::path_or_authority;
        ++pointer_;
      } else {
        // Any other non-special URL gets an opaque path: a single empty segment that opaque_path
        // then appends to, as in "mailto:x".
        url_.opaque_path = true;
        url_.path.assign(1, std::string{});
        state_ = UrlState::opaque_path;
      }
      return Step::next;
    }
    if (!override_) {
      // Not a scheme after all: start over without one.
      buffer_.clear();
      state_ = UrlState::no_scheme;
      // Setting -1 makes run's ++ restart at byte 0. For example, "ab cd" stops the scheme at the
      // space and is re-read from 'a' as a relative reference.
      pointer_ = -1;
      return Step::next;
    }
    return Step::failure;
  }

  Step no_scheme(int c) {
    // Fails with no base. Fails with an opaque-path base unless the input begins with '#'. For
    // example, "x" against "mailto:a" fails, while "#f" keeps the base's path and query and takes
    // a new fragment.
    if (!base_ || (base_->opaque_path && c != '#')) return Step::failure;
    if (base_->opaque_path && c == '#') {
      set_scheme(base_->scheme);
      url_.path = base_->path;
      url_.opaque_path = true;
      url_.query = base_->query;
      url_.fragment = std::string{};
      state_ = UrlState::fragment;
    } else if (base_->scheme != "file") {
      state_ = UrlState::relative;
      --pointer_;
    } else {
      state_ = UrlState::file;
      --pointer_;
    }
    return Step::next;
  }

  Step special_relative_or_authority(int c) {
    // After a scheme equal to the base's special scheme, "//" means an authority follows. Anything
    // else is re-read as a relative reference.
    if (c == '/' && remaining().starts_with('/')) {
      state_ = UrlState::special_authority_ignore_slashes;
      ++pointer_;
    } else {
      state_ = UrlState::relative;
      --pointer_;
    }
    return Step::next;
  }

  Step path_or_authority(int c) {
    if (c == '/') {
      state_ = UrlState::authority;
    } else {
      state_ = UrlState::path;
      --pointer_;
    }
    return Step::next;
  }

  void copy_base_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  Step relative(int c) {
    // This state is entered only after a base has been checked, so base_ is non-null here.
    set_scheme(base_->scheme);
    if (c == '/') {
      state_ = UrlState::relative_slash;
    } else if (special() && c == '\\') {
      state_ = UrlState::relative_slash;
    } else {
      copy_base_authority();
      url_.path = base_->path;
      url_.query = base_->query;
      if (c == '?') {
        url_.query = std::string{};
        state_ = UrlState::query;
      } else if (c == '#') {
        url_.fragment = std::string{};
        state_ = UrlState::fragment;
      } else if (c != kEof) {
        url_.query.reset();
        shorten_path(url_);
        state_ = UrlState::path;
        --pointer_;
      }
    }
    return Step::next;
  }

  Step relative_slash(int c) {
    // For special URLs, '\\' acts like '/'. Two slashes lead to the authority. A single slash
    // keeps the base's authority but not its path, so "/x" gets the base host and the path ["x"].
    if (special() && (c == '/' || c == '\\')) {
      state_ = UrlState::special_authority_ignore_slashes;
    } else if (c == '/') {
      state_ = UrlState::authority;
    } else {
      copy_base_authority();
      state_ = UrlState::path;
      --pointer_;
    }
    return Step::next;
  }

  Step special_authority_slashes(int c) {
    if (c == '/' && remaining().starts_with('/')) {
      ++pointer_;
    } else {
      --pointer_;
    }
    state_ = UrlState::special_authority_ignore_slashes;
    return Step::next;
  }

  Step special_authority_ignore_slashes(int c) {
    if (c != '/' && c != '\\') {
      state_ = UrlState::authority;
      --pointer_;
    }
    return Step::next;
  }

  Step authority(int c) {
    // buffer_ holds only the bytes after the latest '@'. password_token_seen_ lasts for the rest
    // of the run, so once a ':' has been seen, the text after any later '@' also goes to the
    // password. The inserted "%40" bytes pass through the same encoding loop as the rest of the
    // buffer.
    if (c == '@') {
      // Everything so far was userinfo; a second "@" belongs to it too.
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char byte : buffer_) {
        if (byte == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        append_percent_encoded(password_token_seen_ ? url_.password : url_.username, static_cast<unsigned char>(byte),
                               EncodeSet::userinfo);
      }
      buffer_.clear();
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
      if (at_sign_seen_ && buffer_.empty()) return Step::failure;
      // Backs up over the buffered host bytes plus one, so the host state re-reads them from the
      // start. For example, with buffer "h" and '/' at position p, the pointer becomes p-2, and
      // the ++ lands on 'h'.
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = UrlState::host;
    } else {
      // Takes every byte up to the next '@' or authority delimiter in one step, and leaves the
      // pointer on the last byte taken, as take_run does.
      const bool is_special = special();
      const std::size_t from = static_cast<std::size_t>(pointer_);
      std::size_t end = from;
      while (end < input_.size()) {
        const char b = input_[end];
        if (b == '@' || b == '/' || b == '?' || b == '#' || (is_special && b == '\\')) break;
        ++end;
      }
      buffer_.append(input_.substr(from, end - from));
      pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
    }
    return Step::next;
  }

  Step host(int c) {
    // A setter on a file URL defers to file_host, which applies the file rules (for example,
    // "localhost" becoming empty).
    if (override_ && url_.scheme == "file") {
      --pointer_;
      state_ = UrlState::file_host;
    } else if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return Step::failure;
      if (override_ == UrlState::hostname) return Step::failure;
      auto parsed = parse_host(buffer_, !special());
      if (!parsed) return Step::failure;
      url_.host = std::move(parsed);
      buffer_.clear();
      state_ = UrlState::port;
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
      --pointer_;
      if (special() && buffer_.empty()) return Step::failure;
      if (override_ && buffer_.empty() && (includes_credentials(url_) || url_.port)) return Step::failure;
      auto parsed = parse_host(buffer_, !special());
      if (!parsed) return Step::failure;
      url_.host = std::move(parsed);
      buffer_.clear();
      state_ = UrlState::path_start;
      // A host or hostname setter stops here, leaving the path untouched.
      if (override_) return Step::done;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      buffer_.push_back(static_cast<char>(c));
    }
    return Step::next;
  }

  Step port(int c) {
    if (is_ascii_digit(c)) {
      buffer_.push_back(static_cast<char>(c));
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\') || override_) {
      if (!buffer_.empty()) {
        // Leading zeros are allowed, so the value saturates instead of the
        // digit count being limited.
        std::uint32_t value = 0;
        for (char digit : buffer_) {
          value = value * 10 + static_cast<std::uint32_t>(digit - '0');
          // Checked after each digit. Because value is at most 65535 before the multiply, the
          // uint32 never overflows. "65536" fails at its last digit, and "000080" gives 80.
          if (value > 65535) return Step::failure;
        }
        const auto port = static_cast<std::uint16_t>(value);
        if (default_port(url_.scheme) == port) {
          url_.port.reset();
        } else {
          url_.port = port;
        }
        buffer_.clear();
        if (override_) return Step::done;
      }
      if (override_) return Step::failure;
      state_ = UrlState::path_start;
      --pointer_;
    } else {
      return Step::failure;
    }
    return Step::next;
  }

  Step file(int c) {
    // Every file URL starts with an empty host, and a host from the base or from file_host may
    // replace it later.
    set_scheme("file");
    url_.host = std::string{};
    if (c == '/' || c == '\\') {
      state_ = UrlState::file_slash;
    } else if (base_ && base_->scheme == "file") {
      url_.host = base_->host;
      url_.path = base_->path;
      url_.query = base_->query;
      if (c == '?') {
        url_.query = std::string{};
        state_ = UrlState::query;
      } else if (c == '#') {
        url_.fragment = std::string{};
        state_ = UrlState::fragment;
      } else if (c != kEof) {
        url_.query.reset();
        // A relative input that begins with a drive letter discards the base path instead of
        // shortening it. For example, "C:/x" against a file base gets the path "C:", "x".
        if (!starts_with_windows_drive_letter(from_pointer())) {
          shorten_path(url_);
        } else {
          url_.path.clear();
        }
        state_ = UrlState::path;
        --pointer_;
      }
    } else {
      state_ = UrlState::path;
      --pointer_;
    }
    return Step::next;
  }

  Step file_slash(int c) {
    if (c == '/' || c == '\\') {
      state_ = UrlState::file_host;
    } else {
      if (base_ && base_->scheme == "file") {
        url_.host = base_->host;
        if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
            is_normalized_windows_drive_letter(base_->path[0])) {
          url_.path.push_back(base_->path[0]);
        }
      }
      state_ = UrlState::path;
      --pointer_;
    }
    return Step::next;
  }

  Step file_host(int c) {
    // File URLs are special, so '\\' also ends the host here.
    if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
      --pointer_;
      if (!override_ && is_windows_drive_letter(buffer_)) {
        // A drive letter, not a host: the buffer goes on into the path.
        state_ = UrlState::path;
      } else if (buffer_.empty()) {
        url_.host = std::string{};
        if (override_) return Step::done;
        state_ = UrlState::path_start;
      } else {
        auto parsed = parse_host(buffer_, !special());
        if (!parsed) return Step::failure;
        // "localhost" becomes the empty host.
        if (*parsed == "localhost") parsed->clear();
        url_.host = std::move(parsed);
        if (override_) return Step::done;
        buffer_.clear();
        state_ = UrlState::path_start;
      }
    } else {
      buffer_.push_back(static_cast<char>(c));
    }
    return Step::next;
  }

  Step path_start(int c) {
    // A special URL always enters the path, and one leading '/' or '\\' is consumed.
    if (special()) {
      state_ = UrlState::path;
      if (c != '/' && c != '\\') --pointer_;
    } else if (!override_ && c == '?') {
      url_.query = std::string{};
      state_ = UrlState::query;
    } else if (!override_ && c == '#') {
      url_.fragment = std::string{};
      state_ = UrlState::fragment;
    } else if (c != kEof) {
      state_ = UrlState::path;
      if (c != '/') --pointer_;
    } else if (override_ && !url_.host) {
      url_.path.emplace_back();
    }
    return Step::next;
  }

  Step path(int c) {
    const bool slash = c == '/' || (special() && c == '\\');
    // A segment ends at kEof, at a slash, or, while parsing a whole URL, at '?' or '#'.
    if (c == kEof || slash || (!override_ && (c == '?' || c == '#'))) {
      if (is_double_dot(buffer_)) {
        shorten_path(url_);
        // A ".." or "." not followed by a slash leaves an empty last segment, so "/a/b/.."
        // serializes as "/a/".
        if (!slash) url_.path.emplace_back();
      } else if (is_single_dot(buffer_)) {
        if (!slash) url_.path.emplace_back();
      } else {
        if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
        // An empty buffer is pushed too, so "//" in a path keeps an empty segment.
        url_.path.push_back(buffer_);
      }
      buffer_.clear();
      if (c == '?') {
        url_.query = std::string{};
        state_ = UrlState::query;
      }
      if (c == '#') {
        url_.fragment = std::string{};
        state_ = UrlState::fragment;
      }
    } else {
      const bool is_special = special();
      const bool stop_at_query = !override_;
      // The stop set matches the end test above, so the run ends exactly where the next step
      // closes the segment.
      take_run(buffer_, EncodeSet::path, [is_special, stop_at_query](char b) {
        return b == '/' || (is_special && b == '\\') || (stop_at_query && (b == '?' || b == '#'));
      });
    }
    return Step::next;
  }

  Step opaque_path(int c) {
    // An opaque path is kept as one string. If the path is empty, a first element is created to
    // append to.
    std::string& path = url_.path.empty() ? url_.path.emplace_back() : url_.path.front();
    if (c == '?' || c == '#' || c == kEof) {
      // Spaces at the end of an opaque path are dropped, as trimming would
      // drop them when the serialization is parsed again. (A whole input has
      // no trailing spaces; a canonicalized component keeps its own.)
      if (c != kEof || !override_) {
        while (!path.empty() && path.back() == ' ') path.pop_back();
      }
      if (c == '?') {
        url_.query = std::string{};
        state_ = UrlState::query;
      } else if (c == '#') {
        url_.fragment = std::string{};
        state_ = UrlState::fragment;
      }
    } else {
      take_run(path, EncodeSet::c0_control, [](char b) { return b == '?' || b == '#'; });
    }
    return Step::next;
  }

  Step query(int c) {
    // With UTF-8 output, percent-encoding byte by byte equals encoding the
    // buffer at the end, so the query is written directly.
    if ((!override_ && c == '#') || c == kEof) {
      if (c == '#') {
        url_.fragment = std::string{};
        state_ = UrlState::fragment;
      }
    } else {
      // A setter may reach this state on a URL with no query yet.
      if (!url_.query) url_.query = std::string{};
      const bool stop_at_hash = !override_;
      // Special and non-special schemes use different encode sets. With a setter, '#' is encoded
      // into the query instead of ending it.
      take_run(*url_.query, special() ? EncodeSet::special_query : EncodeSet::query,
               [stop_at_hash](char b) { return stop_at_hash && b == '#'; });
    }
    return Step::next;
  }

  Step fragment(int c) {
    if (c != kEof) {
      if (!url_.fragment) url_.fragment = std::string{};
      // Nothing ends a fragment, so one step takes the rest of the input.
      take_run(*url_.fragment, EncodeSet::fragment, [](char) { return false; });
    }
    return Step::next;
  }

  std::string_view input_;
  const UrlRecord* base_;
  UrlRecord& url_;
  std::optional<UrlState> override_;
  UrlState state_;
  bool special_;
  std::string buffer_;
  // Signed, because states set it to -1 or step back from 0 before run's ++.
  std::ptrdiff_t pointer_ = 0;
  // The three flags are never reset within a run.
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace

bool basic_url_parse(std::string_view input, const UrlRecord* base, UrlRecord& url,
                     std::optional<UrlState> state_override) {
  std::string storage;
  // Without an override, the record starts empty and the input is trimmed. With one, the existing
  // record is edited in place. A failed parse may leave the record partly changed.
  if (!state_override) url = UrlRecord{};
  const std::string_view prepared = prepare_input(input, !state_override, storage);
  Parser parser(prepared, base, url, state_override);
  return parser.run();
}

}  // namespace platform::detail
