#pragma once
// The one way this layer starts a child program: posix_spawn, no shell, each
// standard stream chosen on its own, every other descriptor closed in the child.
#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/detail/unique_fd.hpp"

namespace platform::detail {

enum class ChildStream { null, pipe, inherit };

struct SpawnSpec {
  std::string_view program;
  const std::vector<std::string>& args;
  bool search_path = true;  // posix_spawnp for a name without "/"
  ChildStream input = ChildStream::null;
  ChildStream output = ChildStream::null;
  ChildStream error = ChildStream::null;
};

// The parent's ends of the pipes asked for (close-on-exec), and the child.
struct SpawnedChild {
  pid_t pid = -1;
  UniqueFd input;   // write end of the child's standard input
  UniqueFd output;  // read end of its standard output
  UniqueFd error;   // read end of its standard error
};

// An error, with the system's text, only when the program cannot be started.
[[nodiscard]] Result<SpawnedChild> spawn_child(const SpawnSpec& spec);

// The raw wait status, retrying waits that a signal interrupts.
[[nodiscard]] Result<int> wait_for_child(pid_t pid);

// Leaves the child to a detached waiter, so that it never stays a zombie and
// nobody blocks on it.
void reap_in_background(pid_t pid);

// A wait status in words, for the callers that report one.
[[nodiscard]] std::string describe_wait_status(int status);

}  // namespace platform::detail
