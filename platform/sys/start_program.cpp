// A program started and left to run with the program's own standard streams.
#include "platform/process.hpp"
#include "spawn.hpp"

namespace platform {

Status start_program(std::string_view program, const std::vector<std::string>& args) {
  auto child = detail::spawn_child({.program = program,
                                    .args = args,
                                    .search_path = true,
                                    .input = detail::ChildStream::inherit,
                                    .output = detail::ChildStream::inherit,
                                    .error = detail::ChildStream::inherit,
                                    // Meant to outlive the program, as a
                                    // queue application the user opened.
                                    .registered = false});
  if (!child) {
    return fail(child.error());
  }
  detail::reap_in_background(child->pid);
  return {};
}

}  // namespace platform
