#pragma once
// The one way this layer starts a child program: posix_spawn, no shell, each
// standard stream chosen on its own, every other descriptor closed in the child.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/detail/unique_fd.hpp"
#include "platform/result.hpp"

namespace platform::detail {

enum class ChildStream { null, pipe, inherit };

struct SpawnSpec {
  std::string_view program;
  const std::vector<std::string>& args;
  bool search_path = true;  // posix_spawnp for a name without "/"
  ChildStream input = ChildStream::null;
  ChildStream output = ChildStream::null;
  ChildStream error = ChildStream::null;
  // Known to the calling thread's child registry until it is reaped, so that
  // the registry's owner can end it; programs meant to outlive the program
  // (started and never waited for) are not.
  bool registered = true;
};

// The parent's ends of the pipes asked for (close-on-exec), and the child.
struct SpawnedChild {
  pid_t pid = -1;
  UniqueFd input;   // write end of the child's standard input
  UniqueFd output;  // read end of its standard output
  UniqueFd error;   // read end of its standard error
};

// An error, with the system's text, when the program cannot be started, and
// when the calling thread's registry is ending (the program is quitting).
[[nodiscard]] Result<SpawnedChild> spawn_child(const SpawnSpec& spec);

// The raw wait status, retrying waits that a signal interrupts. Called on the
// thread that started the child: the child leaves that thread's registry
// after it has ended and before it is reaped.
[[nodiscard]] Result<int> wait_for_child(pid_t pid);

// Whether the child has ended, without reaping it (wait_for_child then does
// not block).
[[nodiscard]] Result<bool> child_has_ended(pid_t pid);

// wait_for_child within a deadline: the raw wait status, or none when the
// deadline passed first (the child is then still running, unreaped).
[[nodiscard]] Result<std::optional<int>> wait_for_child_until(pid_t pid,
                                                              std::chrono::steady_clock::time_point deadline);

// Kills the child (SIGKILL) and reaps it.
void kill_and_reap(pid_t pid);

// Leaves the child to a detached waiter, so that it never stays a zombie and
// nobody blocks on it; it stays in the calling thread's registry until then.
void reap_in_background(pid_t pid);

// A wait status in words, for the callers that report one.
[[nodiscard]] std::string describe_wait_status(int status);

}  // namespace platform::detail
