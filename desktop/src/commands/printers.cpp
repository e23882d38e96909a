/*
 * Answers the printer-list command from two runs of the listing tool. The "-e" run gives the queue
 * names, one for each line that TrimmedLines yields, and the first name holding a thermal keyword
 * becomes the thermal printer. The "-d" run gives the default destination. impressoras blocks on
 * both runs and packs the three values into JSON. answer_impressoras moves that work to the
 * blocking pool and sends the reply, or an internal-error text, when it finishes.
 */
#include "commands/printers.hpp"

#include <algorithm>

#include "commands/command_constants.hpp"
#include "commands/printer_names.hpp"
#include "platform/braces.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"
#include "platform/text.hpp"

namespace quandor::commands {

std::vector<std::string> printer_names(std::string_view listing_output) {
  const std::string text = platform::utf8_lossy(listing_output);
  std::vector<std::string> names;
  TrimmedLines lines(text);
  while (auto line = lines.next()) {
    names.push_back(std::move(*line));
  }
  return names;
}

std::optional<std::string> thermal_printer(const std::vector<std::string>& names) {
  // Printers outside, keywords inside: the list order decides.
  for (const auto& name : names) {
    const std::string lowered = platform::unicode_lower(name);
    const bool thermal = std::ranges::any_of(
        THERMAL_KEYWORDS, [&](std::string_view keyword) { return lowered.find(keyword) != std::string::npos; });
    if (thermal) {
      return name;
    }
  }
  return std::nullopt;
}

std::optional<std::string> parse_default_destination(std::string_view default_output) {
  const std::string text = platform::utf8_lossy(default_output);
  // Example: "system default destination: Office_1" gives " Office_1" after the first colon; with
  // no second colon the whole rest is kept and trimmed to "Office_1". Output with no colon, or
  // only blanks after it, gives no default.
  const auto colon = text.find(':');
  if (colon == std::string::npos) {
    return std::nullopt;
  }
  std::string_view after = std::string_view(text).substr(colon + 1);
  after = after.substr(0, after.find(':'));
  const std::string_view name = platform::trim_white_space(after);
  if (name.empty()) {
    return std::nullopt;
  }
  return std::string(name);
}

nlohmann::json printer_list_json(const PrinterList& list) {
  // nlohmann::json keeps object keys sorted, which is the order wanted here.
  auto or_null = [](const std::optional<std::string>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
  };
  return nlohmann::json{{"lista", list.lista}, {"padrao", or_null(list.padrao)}, {"termica", or_null(list.termica)}};
}

platform::CommandReply impressoras(std::chrono::milliseconds lpstat_limit) {
  const platform::CaptureLimits limits{.time_limit = lpstat_limit};
  auto listing = platform::run_program_capture(LISTING_TOOL, {"-e"}, limits);
  // Only a timeout is tolerated here; a run that fails any other way turns the whole command into
  // an "lpstat: ..." error.
  if (!listing && listing.error().stage != platform::CaptureStage::timed_out) {
    return std::unexpected(platform::fill_braces("lpstat: {}", {listing.error().message}));
  }
  PrinterList list;
  // A run killed at the limit is a tool that failed and printed nothing.
  list.lista = printer_names(listing ? std::string_view(*listing) : std::string_view());
  list.termica = thermal_printer(list.lista);
  // A default run that cannot start or does not end only means no default.
  if (auto defaults = platform::run_program_capture(LISTING_TOOL, {"-d"}, limits)) {
    list.padrao = parse_default_destination(*defaults);
  }
  return printer_list_json(list);
}

void answer_impressoras(platform::CommandRequest request, std::chrono::milliseconds lpstat_limit) {
  // The app is copied out before `request` is moved into the reply lambda below.
  const platform::ShellApp app = request.app;
  platform::start_blocking_job<platform::CommandReply>(
      app, [lpstat_limit] { return impressoras(lpstat_limit); },
      [request = std::move(request)](platform::Result<platform::CommandReply> outcome) {
        // An error in `outcome` means the blocking job itself failed, not the listing; it is
        // answered as an internal error.
        platform::send_reply(request,
                             outcome ? std::move(*outcome)
                                     : std::unexpected(platform::fill_braces("erro interno: {}", {outcome.error()})));
      });
}

}  // namespace quandor::commands
