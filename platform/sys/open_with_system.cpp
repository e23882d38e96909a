// The system's default handler for an address or a file.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "errno_text.hpp"
#include "platform/braces.hpp"
#include "platform/process.hpp"
#include "spawn.hpp"

namespace platform {

// Builds the arguments in order, with the profile's end-of-options marker first when it is
// non-empty: a marker "--" and target "x" give ["--", "x"], while an empty marker gives just
// ["x"].
std::vector<std::string> opener_arguments(const OpenerProfile& profile, std::string_view target) {
  std::vector<std::string> args;
  if (!profile.end_of_options.empty()) {
    args.emplace_back(profile.end_of_options);
  }
  args.emplace_back(target);
  return args;
}

Status open_with_profile(const OpenerProfile& profile, std::string_view target) {
  // The program would see the target cut at the NUL: another file or address.
  if (target.find('\0') != std::string_view::npos) {
    return fail("Target holds a NUL byte");
  }
  // Only absolute paths are checked before the opener runs, so a missing file is reported with the
  // system's error text instead of through the opener's exit status. Addresses and relative
  // targets go straight to the program.
  if (target.starts_with('/')) {
    std::string path(target);
    if (::access(path.c_str(), F_OK) != 0) {
      return fail(fill_braces("{}: {}", {path, detail::errno_text(errno)}));
    }
  }
  const auto args = opener_arguments(profile, target);
  // The program is run exactly as the profile names it, with no PATH lookup, and all three
  // standard streams go to /dev/null.
  auto child = detail::spawn_child({.program = profile.program,
                                    .args = args,
                                    .search_path = false,
                                    .input = detail::ChildStream::null,
                                    .output = detail::ChildStream::null,
                                    .error = detail::ChildStream::null});
  if (!child) {
    return fail(fill_braces("{}: {}", {profile.program, child.error()}));
  }
  auto status = detail::wait_for_child(child->pid);
  if (!status) {
    return fail(fill_braces("{}: {}", {profile.program, status.error()}));
  }
  // Success needs a normal exit with status 0. Death by a signal or a non-zero exit is reported in
  // words through describe_wait_status.
  if (!WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
    return fail(fill_braces("{}: {}", {profile.program, detail::describe_wait_status(*status)}));
  }
  return {};
}

Status open_with_system(std::string_view target) { return open_with_profile(SYSTEM_OPENER, target); }

}  // namespace platform
