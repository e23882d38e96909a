/*
 * Opens a printer's queue for the page, through the opener program. A queue application in the
 * home's printer-apps folder is used if its name matches the printer. Otherwise the spooler's web
 * page for the printer is used.
 */
#include "commands/printer_queue.hpp"

#include <algorithm>

#include "commands/command_constants.hpp"
#include "commands/printer_names.hpp"
#include "platform/braces.hpp"
#include "platform/env.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"

namespace quandor::commands {

namespace {

constexpr std::string_view kAppSuffix = ".app";

platform::CommandReply open_queue_target(std::string target) {
  // A failure to start becomes "open: <error>" for the page; once started, the answer is null.
  if (auto started = platform::start_program(QUEUE_OPENER, {std::move(target)}); !started) {
    return std::unexpected(platform::fill_braces("open: {}", {started.error()}));
  }
  return nlohmann::json(nullptr);
}

}  // namespace

// Example: "/home/u" and "/home/u/" both give "/home/u/Library/Printers".
std::string printer_apps_folder(std::string_view home) {
  std::string folder(home);
  if (!folder.ends_with('/')) {
    folder += '/';
  }
  folder += PRINTER_APPS_DIR;
  return folder;
}

std::optional<platform::DirEntry> matching_queue_app(const std::vector<platform::DirEntry>& entries,
                                                     std::string_view printer) {
  const std::string wanted = normalize_printer_name(printer);
  for (const auto& entry : entries) {
    const std::string name = platform::utf8_lossy(entry.name);
    std::string_view base = name;
    if (!base.ends_with(kAppSuffix)) {
      continue;
    }
    // Every trailing ".app" is removed, so "Caixa.app.app" compares as "Caixa". The first entry in
    // listing order whose form matches wins, so "Caixa-Termica.app" matches the printer "caixa
    // termica".
    while (base.ends_with(kAppSuffix)) {
      base.remove_suffix(kAppSuffix.size());
    }
    if (normalize_printer_name(base) == wanted) {
      return entry;
    }
  }
  return std::nullopt;
}

std::string printer_page_address(std::string_view printer) {
  std::string name(printer);
  // Only spaces are replaced: "Caixa Termica" gives the address ending in
  // "/printers/Caixa_Termica".
  std::ranges::replace(name, ' ', '_');
  return platform::fill_braces(CUPS_PRINTER_PAGE, {name});
}

platform::CommandReply abrir_fila(std::string_view impressora) {
  if (!printer_name_ok(impressora)) {
    return std::unexpected(std::string("nome de impressora invalido"));
  }
  // The trimmed name is used both for matching applications and for the page address.
  const std::string printer(platform::trim_white_space(impressora));
  // No home, or no folder there, is no error: the spooler's page opens.
  if (auto home = platform::read_env("HOME")) {
    if (auto entries = platform::list_directory(printer_apps_folder(*home))) {
      if (auto app = matching_queue_app(*entries, printer)) {
        return open_queue_target(app->path);  // the raw name, not the text form
      }
    }
  }
  return open_queue_target(printer_page_address(printer));
}

}  // namespace quandor::commands
