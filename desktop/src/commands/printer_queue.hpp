#pragma once
// "abrir_fila": a printer's queue application, or else the spooler's page.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command.hpp"
#include "platform/files.hpp"

namespace quandor::commands {

// The folder of queue applications under a home folder.
[[nodiscard]] std::string printer_apps_folder(std::string_view home);

// The first entry (in folder order) whose name, as text, ends with ".app" and
// whose base (every trailing ".app" removed) compares equal to the printer.
[[nodiscard]] std::optional<platform::DirEntry> matching_queue_app(const std::vector<platform::DirEntry>& entries,
                                                                   std::string_view printer);

// The spooler's page of a printer, blanks turned into "_", nothing escaped.
[[nodiscard]] std::string printer_page_address(std::string_view printer);

// Opens the printer's queue; JSON null once the opener has started.
[[nodiscard]] platform::CommandReply abrir_fila(std::string_view impressora);

}  // namespace quandor::commands
