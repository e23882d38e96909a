#pragma once
// Starting programs without a shell, each argument passed on its own.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform {

// Ignores SIGPIPE process-wide, so that a write to a child that has ended fails
// with EPIPE instead of ending the program. Called once by the program's entry.
void ignore_broken_pipe_signal();

// `program` is looked up on the search path; standard input is the null device,
// standard error too; standard output comes back after the program has ended.
// An error only when the program cannot be started.
[[nodiscard]] Result<std::string> run_program_capture(std::string_view program, const std::vector<std::string>& args);

// Where run_program_with_input failed, so that callers can tell the stages apart.
enum class InputRunStage { start, no_input_stream, write, read_error_output, wait };
struct InputRunError {
  InputRunStage stage;
  std::string message;
};
struct InputRunOutcome {
  std::string error_output;  // the program's standard error, raw bytes
  int exit_status = -1;      // -1 when ended by a signal
  bool exited = false;       // true when it ended normally (exit_status valid)
};
// Standard input a pipe fed with `input`, standard output null, standard error a pipe.
[[nodiscard]] std::expected<InputRunOutcome, InputRunError> run_program_with_input(
    std::string_view program, const std::vector<std::string>& args, std::string_view input);

// Looked up on the search path, started with the program's own standard
// streams, never waited for by the caller.
[[nodiscard]] Status start_program(std::string_view program, const std::vector<std::string>& args);

// Opens an address or an absolute file path with the system's default handler
// and waits for the opener; a file path that does not exist fails first.
[[nodiscard]] Status open_with_system(std::string_view target);

}  // namespace platform
