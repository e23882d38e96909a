// The handler's dispatch, argument errors, and the asynchronous print command.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "commands/command_handler.hpp"
#include "commands/raw_print.hpp"
#include "platform/fake/fake_shell.hpp"
#include "tool_stubs.hpp"

namespace {

using nlohmann::json;
using quandor::handle_command;
using quandor::testing::EnvOverride;
using quandor::testing::make_call;
using quandor::testing::TempFolder;
using quandor::testing::write_tool;

// Each test gets its own fake shell. Its pending tasks run only when run_pending_tasks is called,
// and its calls() names what the handler started, such as "task" and "blocking_job".
class CommandHandler : public ::testing::Test {
 protected:
  std::shared_ptr<platform::fake::FakeShell> shell_ = platform::fake::FakeShell::create();

  // Calls the handler; gives whether it handled the call, and the reply once
  // every task and job it started has run.
  std::pair<bool, std::optional<platform::CommandReply>> call(std::string name, platform::CommandArgs args) {
    // The request goes to the handler, while the reply slot stays with the test so the answer can
    // be read after the request is gone.
    auto recorded = make_call(shell_->app(), std::move(name), std::move(args));
    bool handled = handle_command(std::move(recorded.request));
    // Running the pending tasks before reading lets asynchronous commands deliver their answer; a
    // synchronous one has already answered.
    shell_->run_pending_tasks();
    return {handled, *recorded.reply};
  }
  std::size_t blocking_jobs() const {
    auto calls = shell_->calls();
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), "blocking_job"));
  }
};

TEST_F(CommandHandler, VersionWhateverTheArguments) {
  // An object, another object, null and a bytes payload are all accepted, so the version command
  // never reads its arguments.
  for (platform::CommandArgs args :
       {platform::CommandArgs(json::object()), platform::CommandArgs(json{{"x", 1}}),
        platform::CommandArgs(json(nullptr)), platform::CommandArgs(std::vector<std::uint8_t>{1, 2})}) {
    auto [handled, reply] = call("versao_do_app", args);
    EXPECT_TRUE(handled);
    ASSERT_TRUE(reply && reply->has_value());
    // The expected version text is written into the test, so it has to change together with the
    // app's version.
    EXPECT_EQ(reply->value(), json("0.1.7"));
  }
}

TEST_F(CommandHandler, OtherNamesAreReleasedUnanswered) {
  // Near-misses by case, a trailing space or a newline, the empty name and other command names are
  // all declined, so matching is exact.
  for (const char* name : {"imprimir", "Impressoras", "versao_do_app ", "", "baixar_atualizacao\n", "VERSAO_DO_APP"}) {
    auto [handled, reply] = call(name, json::object());
    // Declined means handled is false and no reply is written, so the call is left for whoever
    // handles commands next.
    EXPECT_FALSE(handled) << name;
    EXPECT_FALSE(reply.has_value()) << name;
  }
  // A declined call starts no task and no job.
  EXPECT_TRUE(shell_->calls().empty());
}

// One bad-argument case: the test name, the command, its arguments and the exact error text
// expected back.
struct ArgErrorRow {
  std::string name;
  std::string command;
  platform::CommandArgs args;
  std::string text;
};

class ArgumentErrors : public CommandHandler, public ::testing::WithParamInterface<ArgErrorRow> {};

// The error is the answer and no blocking job ran, which shows that arguments are checked before
// any print job starts.
TEST_P(ArgumentErrors, AreTheAnswerAndStartNoJob) {
  auto [handled, reply] = call(GetParam().command, GetParam().args);
  EXPECT_TRUE(handled);
  ASSERT_TRUE(reply.has_value());
  ASSERT_FALSE(reply->has_value());
  EXPECT_EQ(reply->error(), GetParam().text);
  EXPECT_EQ(blocking_jobs(), 0u);
}

// Non-object arguments and bytes payloads are reported against the first required key. impressora
// is checked before dados, since a wrong impressora is reported even when dados is missing. The
// optional titulo is still rejected when it has the wrong type.
INSTANTIATE_TEST_SUITE_P(
    Rows, ArgumentErrors,
    ::testing::Values(
        ArgErrorRow{"queue_without_arguments", "abrir_fila", json::object(),
                    "invalid args `impressora` for command `abrir_fila`: command abrir_fila missing required key "
                    "impressora"},
        ArgErrorRow{"queue_arguments_not_an_object", "abrir_fila", json::array({"Caixa"}),
                    "invalid args `impressora` for command `abrir_fila`: command abrir_fila missing required key "
                    "impressora"},
        ArgErrorRow{"queue_printer_a_number", "abrir_fila", json{{"impressora", 5}},
                    "invalid args `impressora` for command `abrir_fila`: invalid type: integer `5`, expected a string"},
        ArgErrorRow{"queue_printer_null", "abrir_fila", json{{"impressora", nullptr}},
                    "invalid args `impressora` for command `abrir_fila`: invalid type: null, expected a string"},
        ArgErrorRow{"queue_bytes_payload", "abrir_fila", std::vector<std::uint8_t>{1},
                    "invalid args `impressora` for command `abrir_fila`: command abrir_fila expected a value for key "
                    "impressora but the IPC call used a bytes payload"},
        ArgErrorRow{"print_without_data", "imprimir_termica", json{{"impressora", "Caixa"}},
                    "invalid args `dados` for command `imprimir_termica`: command imprimir_termica missing required "
                    "key dados"},
        ArgErrorRow{"print_printer_checked_first", "imprimir_termica", json{{"impressora", true}},
                    "invalid args `impressora` for command `imprimir_termica`: invalid type: boolean `true`, expected "
                    "a string"},
        ArgErrorRow{"print_title_a_number", "imprimir_termica",
                    json{{"impressora", "Caixa"}, {"dados", "QUJD"}, {"titulo", 7}},
                    "invalid args `titulo` for command `imprimir_termica`: invalid type: integer `7`, expected a "
                    "string"},
        ArgErrorRow{"download_without_arguments", "baixar_atualizacao", json::object(),
                    "invalid args `url` for command `baixar_atualizacao`: command baixar_atualizacao missing required "
                    "key url"},
        ArgErrorRow{"print_title_an_object", "imprimir_termica",
                    json{{"impressora", "Caixa"}, {"dados", "QUJD"}, {"titulo", json::object()}},
                    "invalid args `titulo` for command `imprimir_termica`: invalid type: map, expected a string"}),
    [](const auto& info) { return info.param.name; });

// Writes an executable named lp into a temporary folder. It records its arguments, each followed
// by '|', into the file args, reads and discards its input, and exits 0.
class PrintCommand : public CommandHandler {
 protected:
  PrintCommand() {
    write_tool(tools_.path() / "lp",
               "printf '%s|' \"$@\" > '" + (tools_.path() / "args").string() + "'; cat > /dev/null; exit 0");
  }
  TempFolder tools_{"print-command"};
  // This runs after tools_ because members start in declaration order. The folder comes first on
  // PATH, so its lp is found before any system one.
  EnvOverride path_{"PATH", tools_.path().string() + ":/usr/bin:/bin"};
};

// make_call is used directly so that the reply can be checked as still empty before the tasks run.
TEST_F(PrintCommand, AnswersTheByteCountFromATaskAfterTheBlockingJob) {
  auto recorded = make_call(shell_->app(), "imprimir_termica",
                            json{{"impressora", "Caixa"}, {"dados", "QUJD"}, {"titulo", nullptr}, {"extra", 1}});
  ASSERT_TRUE(handle_command(std::move(recorded.request)));
  EXPECT_FALSE(recorded.reply->has_value()) << "the handler itself only starts the task";
  shell_->run_pending_tasks();
  ASSERT_TRUE(recorded.reply->has_value());
  ASSERT_TRUE((*recorded.reply)->has_value()) << (*recorded.reply)->error();
  // The answer is the byte count of the decoded data, 3 for this payload.
  EXPECT_EQ((*recorded.reply)->value(), json(3));
  // A task runs the blocking job, and a second task then delivers its result.
  EXPECT_EQ(shell_->calls(), (std::vector<std::string>{"task", "blocking_job", "task"}));
  // The printer arrives after -d, raw mode is asked for, and a null titulo still yields a -t
  // title; the extra key is ignored.
  EXPECT_EQ(quandor::testing::read_file(tools_.path() / "args"), "-d|Caixa|-o|raw|-t|Vorlix|");
}

TEST_F(PrintCommand, JobErrorsAreAnsweredUnchanged) {
  // "-x" passes argument checking and is refused inside the job, as the single blocking job shows.
  // The job's error text is answered word for word.
  auto [handled, reply] = call("imprimir_termica", json{{"impressora", "-x"}, {"dados", "%"}});
  EXPECT_TRUE(handled);
  ASSERT_TRUE(reply && !reply->has_value());
  EXPECT_EQ(reply->error(), "nome de impressora invalido");
  EXPECT_EQ(blocking_jobs(), 1u);
}

TEST_F(PrintCommand, QueueCommandAnswersAtOnce) {
  // The address is written aside and moved into place, so that it appears whole.
  const std::string aside = (tools_.path() / "opened.tmp").string();
  // The file is written under another name and then renamed, so the test never reads half an
  // address.
  write_tool(tools_.path() / "xdg-open", "printf '%s' \"$1\" > '" + aside + "' && mv '" + aside + "' '" +
                                             (tools_.path() / "opened").string() + "'");
  EnvOverride home("HOME", std::nullopt);
  auto recorded = make_call(shell_->app(), "abrir_fila", json{{"impressora", "Caixa 1"}});
  ASSERT_TRUE(handle_command(std::move(recorded.request)));
  ASSERT_TRUE(recorded.reply->has_value());
  // A null answer is already there right after handle_command, and no task or job was started.
  EXPECT_TRUE((*recorded.reply)->value().is_null());
  EXPECT_TRUE(shell_->calls().empty());
  // The opener runs outside the shell's tasks, so the test polls for its file. The space in "Caixa
  // 1" becomes an underscore in the address.
  EXPECT_EQ(quandor::testing::wait_for_file(tools_.path() / "opened"), "http://localhost:631/printers/Caixa_1");
}

TEST_F(PrintCommand, PrinterListIsAnsweredFromATaskAfterTheBlockingJob) {
  // With -e it lists one queue name; any other call prints the default-destination line.
  write_tool(tools_.path() / "lpstat",
             "if [ \"$1\" = -e ]; then echo Caixa; else echo 'system default destination: Caixa'; fi");
  auto recorded = make_call(shell_->app(), "impressoras", json::object());
  ASSERT_TRUE(handle_command(std::move(recorded.request)));
  EXPECT_FALSE(recorded.reply->has_value()) << "the handler itself only starts the task";
  // Meanwhile another call is answered at once.
  auto version = make_call(shell_->app(), "versao_do_app", json::object());
  ASSERT_TRUE(handle_command(std::move(version.request)));
  ASSERT_TRUE(version.reply->has_value() && (*version.reply)->has_value());
  EXPECT_EQ((*version.reply)->value(), json("0.1.7"));
  EXPECT_FALSE(recorded.reply->has_value());
  shell_->run_pending_tasks();
  ASSERT_TRUE(recorded.reply->has_value());
  ASSERT_TRUE((*recorded.reply)->has_value()) << (*recorded.reply)->error();
  // padrao comes from the default line, while the lone "Caixa" is not picked as the thermal queue.
  EXPECT_EQ((*recorded.reply)->value().dump(), R"({"lista":["Caixa"],"padrao":"Caixa","termica":null})");
  EXPECT_EQ(shell_->calls(), (std::vector<std::string>{"task", "blocking_job", "task"}));
}

// A print job that ends without a result: the command answers "erro interno"
// with the runtime's description.
struct AbortedJobRow {
  // The row's test name, the job that replaces the real print job, and the exact answer expected.
  std::string name;
  quandor::commands::PrintJob job;
  std::string answer;
};

class PrintJobWithoutAResult : public CommandHandler, public ::testing::WithParamInterface<AbortedJobRow> {};

// The print command is started here in a task of its own with the row's job, bypassing
// handle_command so that the job can be swapped.
TEST_P(PrintJobWithoutAResult, IsAnsweredAsAnInternalError) {
  auto recorded = make_call(shell_->app(), "imprimir_termica", json{{"impressora", "Caixa"}, {"dados", "QUJD"}});
  // The lambda owns the request and is mutable so that it can move the request on into the
  // command.
  platform::start_task(shell_->app(), [request = std::move(recorded.request), job = GetParam().job]() mutable {
    quandor::commands::imprimir_termica(std::move(request), job);
  });
  shell_->run_pending_tasks();
  ASSERT_TRUE(recorded.reply->has_value());
  ASSERT_FALSE((*recorded.reply)->has_value());
  EXPECT_EQ((*recorded.reply)->error(), GetParam().answer);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PrintJobWithoutAResult,
    ::testing::Values(
        AbortedJobRow{"error_output_unreadable",
                      [](const quandor::commands::PrintJobArgs&) -> quandor::commands::PrintJobResult {
                        // The flag set to true makes the error an internal one, so its text is
                        // answered after the "erro interno" prefix.
                        return std::unexpected(quandor::commands::PrintJobError{"Input/output error", true});
                      },
                      "erro interno: a tarefa em segundo plano falhou: Input/output error"},
        AbortedJobRow{"job_failed_with_a_message",
                      [](const quandor::commands::PrintJobArgs&) -> quandor::commands::PrintJobResult {
                        throw std::runtime_error("sem memoria");
                      },
                      "erro interno: a tarefa em segundo plano falhou: sem memoria"},
        AbortedJobRow{"job_failed_without_a_message",
                      [](const quandor::commands::PrintJobArgs&) -> quandor::commands::PrintJobResult { throw 5; },
                      "erro interno: a tarefa em segundo plano falhou"},
        AbortedJobRow{"refusal_is_no_internal_error",
                      [](const quandor::commands::PrintJobArgs&) -> quandor::commands::PrintJobResult {
                        // With the flag false, the job's text is answered as it is, with no
                        // prefix.
                        return std::unexpected(quandor::commands::PrintJobError{"lp sem entrada", false});
                      },
                      "lp sem entrada"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
