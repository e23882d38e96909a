/*
 * Printer names are checked and compared here, and a tool's output is split into lines. Names go
 * through a lossy UTF-8 conversion before the trimmed text is tested or lowered. TrimmedLines
 * walks a view of the text it was given, so that text must outlive it.
 */
#include "commands/printer_names.hpp"

#include "commands/command_constants.hpp"
#include "platform/text.hpp"

namespace quandor::commands {

namespace {

// Controls are U+0000..U+001F and U+007F..U+009F; in UTF-8 the C1 ones are
// 0xC2 followed by 0x80..0x9F.
bool has_control_character(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (byte < 0x20 || byte == 0x7f) {
      return true;
    }
    // A C1 control is caught by its two-byte form: "a\xC2\x85" is refused at 0xC2 because 0x85
    // follows. A lone 0xC2 at the end is not a control.
    if (byte == 0xc2 && i + 1 < utf8.size()) {
      const auto next = static_cast<unsigned char>(utf8[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

bool printer_name_ok(std::string_view name) {
  const std::string text = platform::utf8_lossy(name);
  // Length and the leading dash are judged after trimming, so "  -x" is refused as "-x".
  const std::string_view trimmed = platform::trim_white_space(text);
  return !trimmed.empty() && trimmed.size() <= MAX_PRINTER_NAME_BYTES && trimmed.front() != '-' &&
         !has_control_character(trimmed);
}

std::string normalize_printer_name(std::string_view name) {
  std::string lowered = platform::unicode_lower(name);
  // Example: "Caixa_Termica 80mm" becomes "caixatermica80mm".
  std::erase_if(lowered, [](char c) { return c == ' ' || c == '_' || c == '-'; });
  return lowered;
}

std::optional<std::string> TrimmedLines::next() {
  while (!done_) {
    std::string_view line;
    if (auto end = rest_.find('\n'); end != std::string_view::npos) {
      line = rest_.substr(0, end);
      rest_.remove_prefix(end + 1);
      done_ = rest_.empty();  // nothing after a final line break is a line
    } else {
      line = rest_;
      done_ = true;
    }
    // Lines ending in "\r\n" lose the "\r" too. Example: "a\r\n\n b \n" yields "a", skips the
    // empty line, yields "b", then nothing.
    if (line.ends_with('\r')) {
      line.remove_suffix(1);
    }
    if (auto trimmed = platform::trim_white_space(line); !trimmed.empty()) {
      return std::string(trimmed);
    }
  }
  return std::nullopt;
}

}  // namespace quandor::commands
