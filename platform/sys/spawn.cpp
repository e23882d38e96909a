#include "spawn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "errno_text.hpp"
#include "platform/braces.hpp"
#include "platform/children.hpp"

extern char** environ;

namespace platform::detail {

namespace {

// posix_spawn's attribute and file-action objects, destroyed on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    attr_ok_ = ::posix_spawnattr_init(&attr_) == 0;
    actions_ok_ = ::posix_spawn_file_actions_init(&actions_) == 0;
  }
  ~SpawnSetup() {
    if (attr_ok_) {
      ::posix_spawnattr_destroy(&attr_);
    }
    if (actions_ok_) {
      ::posix_spawn_file_actions_destroy(&actions_);
    }
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  [[nodiscard]] bool ok() const { return attr_ok_ && actions_ok_; }
  posix_spawnattr_t* attr() { return &attr_; }
  posix_spawn_file_actions_t* actions() { return &actions_; }

 private:
  posix_spawnattr_t attr_{};
  posix_spawn_file_actions_t actions_{};
  bool attr_ok_ = false;
  bool actions_ok_ = false;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Connects one standard stream of the child; `child_end` keeps the pipe end
// that the child gets alive until the spawn is done, `parent_end` gets ours.
int connect_stream(posix_spawn_file_actions_t* actions, int target, ChildStream how, bool child_reads, Pipe* pipe,
                   UniqueFd* parent_end) {
  switch (how) {
    case ChildStream::inherit:
      return 0;
    case ChildStream::null:
      return ::posix_spawn_file_actions_addopen(actions, target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY, 0);
    case ChildStream::pipe: {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) {
        return errno;
      }
      pipe->read = UniqueFd(fds[0]);
      pipe->write = UniqueFd(fds[1]);
      UniqueFd& child = child_reads ? pipe->read : pipe->write;
      *parent_end = std::move(child_reads ? pipe->write : pipe->read);
      return ::posix_spawn_file_actions_adddup2(actions, child.get(), target);
    }
  }
  return EINVAL;
}

}  // namespace

Result<SpawnedChild> spawn_child(const SpawnSpec& spec) {
  std::shared_ptr<ChildRegistry> registry = spec.registered ? ChildRegistry::of_this_thread() : nullptr;
  if (registry && registry->ending()) {
    return fail("the program is ending");
  }
  SpawnSetup setup;
  if (!setup.ok()) {
    return fail(errno_text(ENOMEM));
  }
  SpawnedChild child;
  Pipe in_pipe, out_pipe, err_pipe;
  int rc = connect_stream(setup.actions(), STDIN_FILENO, spec.input, true, &in_pipe, &child.input);
  if (rc == 0) {
    rc = connect_stream(setup.actions(), STDOUT_FILENO, spec.output, false, &out_pipe, &child.output);
  }
  if (rc == 0) {
    rc = connect_stream(setup.actions(), STDERR_FILENO, spec.error, false, &err_pipe, &child.error);
  }
  // Descriptors that other threads opened without close-on-exec never reach
  // the child either.
  if (rc == 0) {
    rc = ::posix_spawn_file_actions_addclosefrom_np(setup.actions(), STDERR_FILENO + 1);
  }
  // The program ignores SIGPIPE and its threads may block signals; the child
  // starts with the ordinary dispositions and an empty mask.
  sigset_t defaults, empty;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigemptyset(&empty);
  if (rc == 0) {
    rc = ::posix_spawnattr_setsigdefault(setup.attr(), &defaults);
  }
  if (rc == 0) {
    rc = ::posix_spawnattr_setsigmask(setup.attr(), &empty);
  }
  if (rc == 0) {
    rc = ::posix_spawnattr_setflags(setup.attr(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  if (rc != 0) {
    return fail(errno_text(rc));
  }

  std::string program(spec.program);
  std::vector<char*> argv;
  argv.reserve(spec.args.size() + 2);
  argv.push_back(program.data());
  for (const auto& arg : spec.args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);

  pid_t pid = -1;
  rc = spec.search_path ? ::posix_spawnp(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ)
                        : ::posix_spawn(&pid, program.c_str(), setup.actions(), setup.attr(), argv.data(), environ);
  if (rc != 0) {
    return fail(errno_text(rc));
  }
  child.pid = pid;
  if (registry) {
    // Quitting began during the spawn: the child is killed at once and its
    // waiter reaps it.
    (void)registry->add(pid);
  }
  return child;  // the child's pipe ends close here, with the Pipe objects
}

namespace {

// Whether the child has ended, waiting for that when `block`; never reaps it.
Result<bool> wait_for_end(pid_t pid, bool block) {
  for (;;) {
    siginfo_t info{};
    int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
    if (rc == 0) {
      return info.si_pid == pid;
    }
    if (errno == EINTR) {
      continue;
    }
    return fail(errno_text(errno));
  }
}

Result<int> reap(pid_t pid, const std::shared_ptr<ChildRegistry>& registry) {
  if (registry) {
    // Out of the registry before the pid is freed, so that ending the
    // registry can never signal a process that reused it.
    if (auto ended = wait_for_end(pid, true); !ended) {
      registry->remove(pid);
      return fail(ended.error());
    }
    registry->remove(pid);
  }
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid, &status, 0);
    if (done == pid) {
      return status;
    }
    if (done < 0 && errno == EINTR) {
      continue;
    }
    return fail(errno_text(done < 0 ? errno : ECHILD));
  }
}

}  // namespace

Result<int> wait_for_child(pid_t pid) { return reap(pid, ChildRegistry::of_this_thread()); }

Result<bool> child_has_ended(pid_t pid) { return wait_for_end(pid, false); }

Result<std::optional<int>> wait_for_child_until(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  using Clock = std::chrono::steady_clock;
  auto left_ms = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
  };
  // (glibc 2.36 declares pidfd_open without C linkage; the system call is the same.)
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  for (;;) {
    auto ended = child_has_ended(pid);
    if (!ended) {
      return fail(ended.error());
    }
    if (*ended) {
      auto status = wait_for_child(pid);
      if (!status) {
        return fail(status.error());
      }
      return std::optional<int>(*status);
    }
    if (Clock::now() >= deadline) {
      return std::optional<int>();
    }
    if (pidfd.valid()) {
      pollfd entry{pidfd.get(), POLLIN, 0};
      (void)::poll(&entry, 1, left_ms());  // readable once the child has ended
    } else {
      // No process descriptor here: look in now and then.
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, left_ms())));
    }
  }
}

void kill_and_reap(pid_t pid) {
  ::kill(pid, SIGKILL);
  (void)wait_for_child(pid);
}

void reap_in_background(pid_t pid) {
  if (pid <= 0) {
    return;
  }
  // A thread that only waits: it cannot fail in a way anyone could act on.
  try {
    std::thread([pid, registry = ChildRegistry::of_this_thread()] { (void)reap(pid, registry); }).detach();
  } catch (...) {
    // Without a thread the child stays a zombie until the program ends; that
    // is better than blocking the caller.
  }
}

std::string describe_wait_status(int status) {
  if (WIFEXITED(status)) {
    return fill_braces("terminou com o estado {}", {std::to_string(WEXITSTATUS(status))});
  }
  if (WIFSIGNALED(status)) {
    return fill_braces("terminou pelo sinal {}", {std::to_string(WTERMSIG(status))});
  }
  return "terminou de um modo desconhecido";
}

}  // namespace platform::detail
