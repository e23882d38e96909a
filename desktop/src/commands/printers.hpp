#pragma once
// "impressoras": the spooler's printers, its default one and the thermal one.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_constants.hpp"
#include "platform/command.hpp"

namespace quandor::commands {

struct PrinterList {
  std::vector<std::string> lista;
  std::optional<std::string> padrao;
  std::optional<std::string> termica;
};

// The queue names of a listing run ("lpstat -e"), in its order.
[[nodiscard]] std::vector<std::string> printer_names(std::string_view listing_output);

// The first name (in list order) that holds one of the thermal keywords once
// lower-cased, spelled as listed.
[[nodiscard]] std::optional<std::string> thermal_printer(const std::vector<std::string>& names);

// The default destination of a default run ("lpstat -d"): the text between
// the first ":" and the next one (or the end), trimmed; none when empty.
[[nodiscard]] std::optional<std::string> parse_default_destination(std::string_view default_output);

// {"lista", "padrao", "termica"}, absent values as null.
[[nodiscard]] nlohmann::json printer_list_json(const PrinterList& list);

// Runs both listings of the spooler, each within `lpstat_limit`; blocks, so it
// runs on the blocking pool.
[[nodiscard]] platform::CommandReply impressoras(std::chrono::milliseconds lpstat_limit = LPSTAT_TIME_LIMIT);

// The command body, on a task thread: hands the listings to the blocking pool
// and answers the page when they are done.
void answer_impressoras(platform::CommandRequest request, std::chrono::milliseconds lpstat_limit = LPSTAT_TIME_LIMIT);

}  // namespace quandor::commands
