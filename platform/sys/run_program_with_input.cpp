// A program fed on its standard input while its error output is collected.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <utility>

#include "errno_text.hpp"
#include "platform/braces.hpp"
#include "platform/process.hpp"
#include "spawn.hpp"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// The largest piece written per ready poll; a smaller remainder is written whole.
constexpr std::size_t kWriteChunk = 65536;

std::unexpected<InputRunError> stage_error(InputRunStage stage, std::string message) {
  return std::unexpected<InputRunError>(InputRunError{stage, std::move(message)});
}

// If F_GETFL fails, the descriptor is left blocking.
void set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  }
}

// When the program must have shown a sign of life; none without a limit.
class IdleDeadline {
 public:
  // The deadline starts at construction. Each touch moves it a full limit from now, so the limit
  // measures quiet time, not the total run.
  explicit IdleDeadline(std::optional<std::chrono::milliseconds> limit) : limit_(limit) { touch(); }
  void touch() {
    if (limit_) {
      at_ = Clock::now() + *limit_;
    }
  }
  // Milliseconds for poll(): -1 for none, 0 when passed.
  [[nodiscard]] int poll_timeout() const {
    if (!limit_) {
      return -1;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at_ - Clock::now()).count();
    // Same rounding as elsewhere: 4.3 ms left gives a wait of 5 ms, waits are capped at 60 000 ms,
    // and the value is 0 once the deadline has passed.
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
  }
  // Always false when there is no limit.
  [[nodiscard]] bool passed() const { return limit_ && Clock::now() >= at_; }
  [[nodiscard]] bool limited() const { return limit_.has_value(); }
  // Zero when there is no limit; used only in messages.
  [[nodiscard]] std::chrono::milliseconds limit() const { return limit_.value_or(std::chrono::milliseconds(0)); }
  [[nodiscard]] Clock::time_point at() const { return at_; }

 private:
  std::optional<std::chrono::milliseconds> limit_;
  Clock::time_point at_{};
};

// A write to a program that has ended raises SIGPIPE in the writing thread.
// The program ignores that signal at start-up; this keeps the writer safe
// even where nobody did: the signal stays blocked while we write, and one
// that our write raised is taken off again before the mask is restored.
class BrokenPipeGuard {
 public:
  // Notes whether SIGPIPE was already pending before blocking it. The destructor then drains only
  // signals raised by our writes and leaves an older one for the thread.
  BrokenPipeGuard() {
    sigemptyset(&pipe_set_);
    sigaddset(&pipe_set_, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    ::sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    ::pthread_sigmask(SIG_BLOCK, &pipe_set_, &old_mask_);
  }
  ~BrokenPipeGuard() {
    if (!was_pending_) {
      const timespec no_wait{0, 0};
      // With a zero timeout, each pending SIGPIPE is taken without waiting. The loop ends when
      // none is left and sigtimedwait stops returning SIGPIPE.
      while (::sigtimedwait(&pipe_set_, nullptr, &no_wait) == SIGPIPE) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  BrokenPipeGuard(const BrokenPipeGuard&) = delete;
  BrokenPipeGuard& operator=(const BrokenPipeGuard&) = delete;

 private:
  sigset_t pipe_set_{};
  sigset_t old_mask_{};
  bool was_pending_ = false;
};

std::string idle_text(std::chrono::milliseconds limit) {
  return fill_braces("sem sinal de vida em {} ms", {std::to_string(limit.count())});
}

// Kills a program that overran its limit, and reaps it.
std::unexpected<InputRunError> kill_for_idleness(pid_t pid, std::chrono::milliseconds limit) {
  detail::kill_and_reap(pid);
  return stage_error(InputRunStage::timed_out, idle_text(limit));
}

}  // namespace

// Gives a fixed input: the source returns it on the first call and an empty view on every later
// call, which marks the end of input. An empty input closes the child's standard input at once.
std::expected<InputRunOutcome, InputRunError> run_program_with_input(std::string_view program,
                                                                     const std::vector<std::string>& args,
                                                                     std::string_view input, InputRunLimits limits) {
  bool given = false;
  return run_program_with_input(
      program, args, [&]() -> std::string_view { return std::exchange(given, true) ? std::string_view() : input; },
      limits);
}

// Pipes the child's standard input and error output and sends its standard output to /dev/null.
// One poll loop writes pieces from source while collecting error output, until both pipes are
// closed, and then waits for the child. Each piece is held as a view until it is fully written, so
// its data must stay alive until source is called again.
std::expected<InputRunOutcome, InputRunError> run_program_with_input(std::string_view program,
                                                                     const std::vector<std::string>& args,
                                                                     const InputSource& source, InputRunLimits limits) {
  auto child = detail::spawn_child({.program = program,
                                    .args = args,
                                    .search_path = true,
                                    .input = detail::ChildStream::pipe,
                                    .output = detail::ChildStream::null,
                                    .error = detail::ChildStream::pipe});
  if (!child) {
    return stage_error(InputRunStage::start, child.error());
  }
  const pid_t pid = child->pid;
  // The input pipe is missing, so the child is left to a background waiter and no_input_stream is
  // reported with an empty message.
  if (!child->input.valid()) {
    detail::reap_in_background(pid);
    return stage_error(InputRunStage::no_input_stream, "");
  }
  detail::UniqueFd to_child = std::move(child->input);
  detail::UniqueFd from_child = std::move(child->error);
  // Both ends are non-blocking, so a read or write after poll never blocks. A write to a nearly
  // full pipe returns a partial count instead of waiting.
  set_nonblocking(to_child.get());
  set_nonblocking(from_child.get());

  IdleDeadline deadline(limits.idle_limit);
  // Lives until every return below, so any SIGPIPE raised by a write here is drained before the
  // old mask comes back.
  const BrokenPipeGuard broken_pipe_guard;
  InputRunOutcome outcome;
  // The first piece is made while the program starts.
  std::string_view pending = source();
  // An empty first piece means there is no input at all, and the child sees end of file at once.
  if (pending.empty()) {
    to_child.reset();
  }
  char buffer[16384];
  // A closed pipe is left out of the poll set, and the two slot numbers record which entry belongs
  // to which pipe.
  while (to_child.valid() || from_child.valid()) {
    pollfd entries[2];
    nfds_t count = 0;
    int in_slot = -1, err_slot = -1;
    if (to_child.valid()) {
      in_slot = static_cast<int>(count);
      entries[count++] = pollfd{to_child.get(), POLLOUT, 0};
    }
    if (from_child.valid()) {
      err_slot = static_cast<int>(count);
      entries[count++] = pollfd{from_child.get(), POLLIN, 0};
    }
    int ready = ::poll(entries, count, deadline.poll_timeout());
    // A poll failure is reported as a write error while input is still open, otherwise as an
    // error-output read error. The child is not killed, only handed to a background waiter.
    if (ready < 0) {
      if (errno == EINTR) {
        continue;
      }
      int error = errno;
      const bool writing = to_child.valid();
      to_child.reset();
      detail::reap_in_background(pid);
      return stage_error(writing ? InputRunStage::write : InputRunStage::read_error_output, detail::errno_text(error));
    }
    if (ready == 0) {
      // The child was quiet for a whole limit, so it is killed and reaped. Only accepted input and
      // error output count as signs of life, because standard output goes to /dev/null.
      if (deadline.passed()) {
        return kill_for_idleness(pid, deadline.limit());
      }
      continue;
    }
    // Any revents, including POLLHUP or POLLERR, leads to a read, where 0 means end of file and
    // closes our end.
    if (err_slot >= 0 && entries[err_slot].revents != 0) {
      ssize_t n = ::read(from_child.get(), buffer, sizeof buffer);
      if (n > 0) {
        outcome.error_output.append(buffer, static_cast<std::size_t>(n));
        deadline.touch();
      } else if (n == 0) {
        from_child.reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        int error = errno;
        to_child.reset();
        from_child.reset();
        detail::reap_in_background(pid);
        return stage_error(InputRunStage::read_error_output, detail::errno_text(error));
      }
    }
    // If the child has closed its input, the write fails with EPIPE instead of raising a signal,
    // because SIGPIPE is blocked here; it is reported as a write error.
    if (in_slot >= 0 && entries[in_slot].revents != 0) {
      std::size_t chunk = std::min(kWriteChunk, pending.size());
      ssize_t n = ::write(to_child.get(), pending.data(), chunk);
      if (n > 0) {
        pending.remove_prefix(static_cast<std::size_t>(n));
        deadline.touch();
        // The next piece is fetched only after the current one is fully written. A 100 000-byte
        // piece goes out as 65 536 bytes and then 34 464, over at least two polls.
        if (pending.empty()) {
          pending = source();
        }
        if (pending.empty()) {
          to_child.reset();  // the program sees the end of its input
        }
      } else if (n == 0) {
        to_child.reset();
        detail::reap_in_background(pid);
        return stage_error(InputRunStage::write, "failed to write whole buffer");
      } else if (errno != EINTR && errno != EAGAIN) {
        int error = errno;
        to_child.reset();
        detail::reap_in_background(pid);
        return stage_error(InputRunStage::write, detail::errno_text(error));
      }
    }
  }

  Result<int> status = 0;
  // The wait reuses the last idle deadline, so a child that closed both pipes but does not exit
  // within the rest of the limit is killed as idle.
  if (deadline.limited()) {
    auto ended = detail::wait_for_child_until(pid, deadline.at());
    if (ended && !*ended) {
      return kill_for_idleness(pid, deadline.limit());
    }
    status = ended ? Result<int>(**ended) : std::unexpected(ended.error());
  } else {
    status = detail::wait_for_child(pid);
  }
  if (!status) {
    return stage_error(InputRunStage::wait, status.error());
  }
  // A child killed by a signal gives exited false and exit_status -1.
  outcome.exited = WIFEXITED(*status);
  outcome.exit_status = outcome.exited ? WEXITSTATUS(*status) : -1;
  return outcome;
}

}  // namespace platform
