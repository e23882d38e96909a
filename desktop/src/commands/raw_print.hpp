#pragma once
// "imprimir_termica": raw receipt bytes to a print queue through "lp".
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_constants.hpp"
#include "platform/command.hpp"

namespace quandor::commands {

struct PrintJobArgs {
  std::string impressora;
  std::string dados;  // Base64
  std::optional<std::string> titulo;
};

// Why a print job gave no count. `aborted`: it could not even learn how "lp"
// ended (its error output could not be read), so it ends without a result.
struct PrintJobError {
  std::string text;
  bool aborted = false;
};
using PrintJobResult = std::expected<std::size_t, PrintJobError>;

// The job title: control characters dropped, at most 80 characters kept
// (never a part of one), "Vorlix" when absent or nothing is left.
[[nodiscard]] std::string print_title(const std::optional<std::string>& titulo);

// "-d" printer "-o" "raw" "-t" title, each an argument of its own.
[[nodiscard]] std::vector<std::string> lp_arguments(std::string_view printer, std::string_view title);

// The answer for an "lp" that stopped responding.
[[nodiscard]] std::string lp_time_limit_text(std::chrono::seconds limit);

// Checks the printer name and the whole Base64 text, then starts "lp" and
// decodes into its input a piece at a time; blocks until "lp" has ended (or
// overran the limit and was killed). Runs on the blocking pool only.
[[nodiscard]] PrintJobResult print_raw_job(const PrintJobArgs& args, std::chrono::seconds lp_limit = LP_TIME_LIMIT);

// The job that the command hands to the blocking pool.
using PrintJob = std::function<PrintJobResult(const PrintJobArgs&)>;

// The command body, on a task thread: takes the arguments, hands the job to
// the blocking pool and answers the page when it is done.
void imprimir_termica(platform::CommandRequest request, std::chrono::seconds lp_limit = LP_TIME_LIMIT);
// The same with another job in the place of print_raw_job (for tests).
void imprimir_termica(platform::CommandRequest request, PrintJob job);

}  // namespace quandor::commands
