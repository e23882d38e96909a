// A program run for its standard output: input and error output null.
#include <unistd.h>

#include <cerrno>

#include "errno_text.hpp"
#include "platform/process.hpp"
#include "spawn.hpp"

namespace platform {

Result<std::string> run_program_capture(std::string_view program, const std::vector<std::string>& args) {
  auto child = detail::spawn_child({.program = program,
                                    .args = args,
                                    .search_path = true,
                                    .input = detail::ChildStream::null,
                                    .output = detail::ChildStream::pipe,
                                    .error = detail::ChildStream::null});
  if (!child) {
    return fail(child.error());
  }
  std::string output;
  char buffer[16384];
  int read_error = 0;
  for (;;) {
    ssize_t n = ::read(child->output.get(), buffer, sizeof buffer);
    if (n > 0) {
      output.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      read_error = errno;
      break;
    }
  }
  child->output.reset();
  // The exit status is the caller's business only in that it is not used.
  auto waited = detail::wait_for_child(child->pid);
  if (read_error != 0) {
    return fail(detail::errno_text(read_error));
  }
  if (!waited) {
    return fail(waited.error());
  }
  return output;
}

}  // namespace platform
