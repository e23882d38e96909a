// Folders and locks that only this user can touch.
#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "errno_text.hpp"

namespace platform {

namespace {

// How often a busy lock is tried again while the caller waits.
constexpr auto kLockRetry = std::chrono::milliseconds(20);

// Joins the message and the system's text for the error number as "what: text".
std::string with_errno(std::string what, int error) { return what + ": " + detail::errno_text(error); }

// Uses lstat rather than stat, so a symbolic link is examined as itself and owned_folder can
// refuse it instead of following it.
Result<struct stat> examine(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    return fail(with_errno("could not examine " + path, errno));
  }
  return st;
}

// Shared by the check and the make paths. It refuses a link, anything that is not a folder, and a
// folder whose owner is not the real user id.
Status owned_folder(const std::string& path, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) {
    return fail(path + " is a symbolic link");
  }
  if (!S_ISDIR(st.st_mode)) {
    return fail(path + " is not a folder");
  }
  if (st.st_uid != ::getuid()) {
    return fail(path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")");
  }
  return {};
}

}  // namespace

Status check_private_folder(const std::string& path) {
  Result<struct stat> st = examine(path);
  if (!st) {
    return fail(st.error());
  }
  if (Status owned = owned_folder(path, *st); !owned) {
    return owned;
  }
  // An existing folder only has to be closed to writes by group and others. Read and search bits
  // for them are allowed here, unlike the exact 0700 that make_private_folder demands.
  if ((st->st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fail(path + " can be written by other users");
  }
  return {};
}

Status make_private_folder(const std::string& path) {
  // EEXIST is not an error here, because the folder that already exists then gets the same checks
  // as a new one.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(with_errno("could not make " + path, errno));
  }
  // Someone else may have made it first: it must be ours and closed to others.
  Result<struct stat> st = examine(path);
  if (!st) {
    return fail(st.error());
  }
  if (Status owned = owned_folder(path, *st); !owned) {
    return owned;
  }
  // The permission bits must be exactly 0700, so a folder with 0750 fails even though only its
  // owner can write to it.
  if ((st->st_mode & 0777) != 0700) {
    return fail(path + " is not closed to other users (mode 0700)");
  }
  return {};
}

// Opens or creates the lock file with mode 0600 and refuses a symbolic link as the last component.
// It then tries a non-blocking exclusive flock every 20 ms until timeout_ms has passed, and on
// success moves the descriptor into the HeldLock. An empty optional means another holder kept the
// lock past the deadline.
Result<std::optional<std::unique_ptr<HeldLock>>> lock_file_within(const std::string& path, int timeout_ms) {
  detail::UniqueFd file;
  do {
    file = detail::UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  } while (!file && errno == EINTR);
  if (!file) {
    return fail(with_errno("could not open the lock " + path, errno));
  }
  // With timeout_ms 0 the lock is tried once, and a busy lock gives the empty optional at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) {
      return std::optional<std::unique_ptr<HeldLock>>(std::make_unique<HeldLock>(std::move(file)));
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return fail(with_errno("could not lock " + path, errno));
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return std::optional<std::unique_ptr<HeldLock>>();
    }
    std::this_thread::sleep_for(kLockRetry);
  }
}

}  // namespace platform
