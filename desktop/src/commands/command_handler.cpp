// The program's page commands: three answered here at once, two started as tasks.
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
  // Exact names: no case folding, no trimming.
  const std::string_view name = request.name;
  if (name == "versao_do_app") {
    platform::send_reply(request, nlohmann::json(commands::APP_VERSION));
    return true;
  }
  if (name == "impressoras") {
    platform::send_reply(request, commands::impressoras());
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
                       [](platform::CommandRequest r) { commands::imprimir_termica(std::move(r)); });
    return true;
  }
  if (name == "baixar_atualizacao") {
    start_command_task(std::move(request), [](platform::CommandRequest r) { baixar_atualizacao(std::move(r)); });
    return true;
  }
  return false;  // the request goes unanswered; the bridge reports the name as unknown
}

}  // namespace quandor
