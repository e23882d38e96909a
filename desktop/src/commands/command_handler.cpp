// The program's page commands: two answered here at once; the printer listing
// and the two commands that wait for the network or the printer are started
// as tasks, so that no call holds the main thread.
#include "commands/command_handler.hpp"

#include "commands/command_constants.hpp"
#include "commands/printer_queue.hpp"
#include "commands/printers.hpp"
#include "commands/raw_print.hpp"
#include "commands/update_download.hpp"

namespace quandor {

namespace {

// The task owns the whole request and answers it itself.
template <class Body>
void start_command_task(platform::CommandRequest request, Body body) {
  const platform::ShellApp app = request.app;
  platform::start_task(app, [request = std::move(request), body]() mutable { body(std::move(request)); });
}

}  // namespace

bool handle_command(platform::CommandRequest request) {
  return handle_command_with_limits(std::move(request), CommandLimits{});
}

bool handle_command_with_limits(platform::CommandRequest request, const CommandLimits& limits) {
  // Exact names: no case folding, no trimming.
  const std::string_view name = request.name;
  if (name == "versao_do_app") {
    platform::send_reply(request, nlohmann::json(commands::APP_VERSION));
    return true;
  }
  if (name == "impressoras") {
    // The spooler's tools can take long (a stopped spooler takes the
    // connection and never answers): off the main thread, and bounded.
    start_command_task(std::move(request), [lpstat = limits.lpstat](platform::CommandRequest r) {
      commands::answer_impressoras(std::move(r), lpstat);
    });
    return true;
  }
  if (name == "abrir_fila") {
    auto printer = platform::command_arg(request, "abrir_fila", "impressora", platform::ArgNeed::required);
    platform::send_reply(
        request, printer ? commands::abrir_fila(**printer) : platform::CommandReply(std::unexpected(printer.error())));
    return true;
  }
  if (name == "imprimir_termica") {
    start_command_task(std::move(request),
                       [lp = limits.lp](platform::CommandRequest r) { commands::imprimir_termica(std::move(r), lp); });
    return true;
  }
  if (name == "baixar_atualizacao") {
    start_command_task(std::move(request), [](platform::CommandRequest r) { baixar_atualizacao(std::move(r)); });
    return true;
  }
  return false;  // the request goes unanswered; the bridge reports the name as unknown
}

}  // namespace quandor
