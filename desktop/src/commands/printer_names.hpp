#pragma once
// Printer names as pages send them and as the spooler prints them.
#include <optional>
#include <string>
#include <string_view>

namespace quandor::commands {

// The printer-name rule: 1 to 256 bytes once trimmed of white space, not
// starting with "-" (so it can never pass as an option), no control character.
[[nodiscard]] bool printer_name_ok(std::string_view name);

// The comparison form: lower-cased, without " ", "_" and "-".
[[nodiscard]] std::string normalize_printer_name(std::string_view name);

// The trimmed, non-empty lines of a tool's output, one per step.
class TrimmedLines {
 public:
  explicit TrimmedLines(std::string_view text) : rest_(text) {}
  [[nodiscard]] std::optional<std::string> next();

 private:
  std::string_view rest_;
  bool done_ = false;
};

}  // namespace quandor::commands
