// A program run for its standard output: input and error output null.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "errno_text.hpp"
#include "platform/process.hpp"
#include "spawn.hpp"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

std::unexpected<CaptureError> capture_error(CaptureStage stage, std::string message) {
  return std::unexpected(CaptureError{stage, std::move(message)});
}

std::string over_time_text(std::chrono::milliseconds limit) {
  return "ran longer than " + std::to_string(limit.count()) + " ms and was stopped";
}

// Milliseconds for poll(): -1 without a deadline, 0 once it has passed.
int poll_timeout(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) {
    return -1;
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  // One millisecond is added so that poll does not wake just before the deadline: with 4.3 ms
  // left, duration_cast gives 4 and poll waits 5. Waits are capped at 60 000 ms, after which the
  // loop simply polls again.
  return static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
}

}  // namespace

// Finds the program on PATH, reads its standard output until end of file, then waits for it. With
// a time limit, reading and waiting share one deadline, and overrunning it kills and reaps the
// child. The exit status is never checked, so a failing program still returns whatever it printed.
std::expected<std::string, CaptureError> run_program_capture(std::string_view program,
                                                             const std::vector<std::string>& args,
                                                             CaptureLimits limits) {
  std::optional<Clock::time_point> deadline;
  if (limits.time_limit) {
    deadline = Clock::now() + *limits.time_limit;
  }
  auto child = detail::spawn_child({.program = program,
                                    .args = args,
                                    .search_path = true,
                                    .input = detail::ChildStream::null,
                                    .output = detail::ChildStream::pipe,
                                    .error = detail::ChildStream::null});
  if (!child) {
    return capture_error(CaptureStage::start, child.error());
  }
  const pid_t pid = child->pid;
  auto over_time = [&] {
    detail::kill_and_reap(pid);
    return capture_error(CaptureStage::timed_out, over_time_text(*limits.time_limit));
  };
  // The pipe is made non-blocking only when there is a deadline, so a read after poll cannot hang
  // past it. If fcntl fails, the pipe stays blocking.
  if (deadline) {
    int flags = ::fcntl(child->output.get(), F_GETFL);
    if (flags >= 0) {
      ::fcntl(child->output.get(), F_SETFL, flags | O_NONBLOCK);
    }
  }
  std::string output;
  char buffer[16384];
  int read_error = 0;
  for (;;) {
    if (deadline) {
      pollfd entry{child->output.get(), POLLIN, 0};
      int ready = ::poll(&entry, 1, poll_timeout(deadline));
      // A zero from poll before the deadline, such as the end of a capped 60-second wait, just
      // loops again.
      if (ready == 0 && Clock::now() >= *deadline) {
        return over_time();
      }
      if (ready < 0 && errno != EINTR) {
        read_error = errno;
        break;
      }
      // EINTR leads to another poll; the read runs only once poll has reported the pipe.
      if (ready <= 0) {
        continue;
      }
    }
    // Without a deadline this read blocks until data or end of file arrives.
    ssize_t n = ::read(child->output.get(), buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR && errno != EAGAIN) {
      read_error = errno;
      break;
    }
  }
  // Closing our end before waiting means a child still writing after a read error gets a broken
  // pipe. It does not fill the pipe and wait forever.
  child->output.reset();
  // The exit status is the caller's business only in that it is not used.
  Result<int> waited = 0;
  if (deadline) {
    // An ended value that is empty means the deadline passed while the child was still running, so
    // it is killed. A failed wait is kept and reported only after any read error.
    auto ended = detail::wait_for_child_until(pid, *deadline);
    if (ended && !*ended) {
      return over_time();
    }
    waited = ended ? Result<int>(**ended) : std::unexpected(ended.error());
  } else {
    waited = detail::wait_for_child(pid);
  }
  if (read_error != 0) {
    return capture_error(CaptureStage::read, detail::errno_text(read_error));
  }
  if (!waited) {
    return capture_error(CaptureStage::wait, waited.error());
  }
  return output;
}

// Runs with no limits, so there is no deadline; the stage is dropped and only the message is kept.
Result<std::string> run_program_capture(std::string_view program, const std::vector<std::string>& args) {
  auto output = run_program_capture(program, args, CaptureLimits{});
  if (!output) {
    return fail(std::move(output.error().message));
  }
  return std::move(*output);
}

}  // namespace platform
