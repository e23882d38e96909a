#pragma once
// Starting programs without a shell, each argument passed on its own.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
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

// The same within a time limit: past it the program is killed and reaped and
// the run fails with `timed_out` (what it printed until then is dropped).
enum class CaptureStage { start, read, wait, timed_out };
struct CaptureError {
  CaptureStage stage;
  std::string message;
};
struct CaptureLimits {
  std::optional<std::chrono::milliseconds> time_limit;
};
[[nodiscard]] std::expected<std::string, CaptureError> run_program_capture(std::string_view program,
                                                                           const std::vector<std::string>& args,
                                                                           CaptureLimits limits);

// Where run_program_with_input failed, so that callers can tell the stages apart.
// `timed_out`: the program went longer than the idle limit without taking
// input, writing error output or ending, and was killed.
enum class InputRunStage { start, no_input_stream, write, read_error_output, wait, timed_out };
struct InputRunError {
  InputRunStage stage;
  std::string message;
};
struct InputRunOutcome {
  std::string error_output;  // the program's standard error, raw bytes
  int exit_status = -1;      // -1 when ended by a signal
  bool exited = false;       // true when it ended normally (exit_status valid)
};
// How long a program fed by run_program_with_input may sit without taking
// input, writing error output or ending. No limit by default.
struct InputRunLimits {
  std::optional<std::chrono::milliseconds> idle_limit;
};
// Standard input a pipe fed with `input`, standard output null, standard error
// a pipe. The input is written while the error output is read, so a program
// that writes much error output before reading cannot stall the writer. When
// writing fails the program is not waited for (it is reaped in the background).
[[nodiscard]] std::expected<InputRunOutcome, InputRunError> run_program_with_input(std::string_view program,
                                                                                   const std::vector<std::string>& args,
                                                                                   std::string_view input,
                                                                                   InputRunLimits limits = {});

// The input made piece by piece while the program takes it: each call gives
// the next piece, valid until the next call; an empty piece ends the input.
// The source is asked only when the program can take more, so the whole input
// is never held at once.
using InputSource = std::function<std::string_view()>;
[[nodiscard]] std::expected<InputRunOutcome, InputRunError> run_program_with_input(std::string_view program,
                                                                                   const std::vector<std::string>& args,
                                                                                   const InputSource& source,
                                                                                   InputRunLimits limits = {});

// Looked up on the search path, started with the program's own standard
// streams, never waited for by the caller; a waiter of its own reaps it, so
// it never stays a zombie.
[[nodiscard]] Status start_program(std::string_view program, const std::vector<std::string>& args);

// The system opener: its absolute path and, where it takes one, the marker
// that ends its options before the target.
struct OpenerProfile {
  std::string_view program;
  std::string_view end_of_options;  // empty: none
};
inline constexpr OpenerProfile LINUX_OPENER{"/usr/bin/xdg-open", ""};
inline constexpr OpenerProfile MACOS_OPENER{"/usr/bin/open", "--"};
// The profile this build opens with.
inline constexpr OpenerProfile SYSTEM_OPENER = LINUX_OPENER;

// The opener's arguments for one target.
[[nodiscard]] std::vector<std::string> opener_arguments(const OpenerProfile& profile, std::string_view target);

// Opens an address or an absolute file path with the system's default handler
// and waits for the opener, standard streams null; a file path (one that
// begins with "/") that does not exist fails first, with nothing started. An
// opener that ends unsuccessfully is an error too. A target holding a NUL
// byte is refused with nothing started.
[[nodiscard]] Status open_with_system(std::string_view target);
[[nodiscard]] Status open_with_profile(const OpenerProfile& profile, std::string_view target);

}  // namespace platform
