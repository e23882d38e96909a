// File operations on raw path bytes.
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "errno_text.hpp"

namespace platform {

namespace {

using detail::UniqueFd;

constexpr std::string_view kNulInPath = "Path holds a NUL byte";
constexpr std::string_view kNotPlainName = "Not a plain file name";
constexpr std::string_view kIsLink = "Is a symbolic link";
constexpr std::string_view kNotRegular = "Is not a regular file";

bool holds_nul(std::string_view path) { return path.find('\0') != std::string_view::npos; }

// One name inside a folder: never a path of its own, never the folder or its parent.
bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos && !holds_nul(name);
}

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int open_at_retrying(int folder, const char* name, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::openat(folder, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// `parent`: a later component follows, so a non-folder here is "not a directory".
Status make_one_directory(const std::string& path, bool parent) {
  if (::mkdir(path.c_str(), 0777) == 0) {
    return {};
  }
  int error = errno;
  struct stat info {};
  if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return {};
  }
  return fail(detail::errno_text(error == EEXIST && parent ? ENOTDIR : error));
}

// Writes every byte, in pieces of 64 KiB: single writes of megabytes were
// measured several times slower here (page-cache allocation), with no gain.
// Gives 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes) {
  constexpr std::size_t kPiece = 64 * 1024;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(fd, bytes.data() + done, std::min(kPiece, bytes.size() - done));
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    if (written == 0) {
      return EIO;
    }
    done += static_cast<std::size_t>(written);
  }
  return 0;
}

Result<std::vector<DirEntry>> read_entries(DIR* dir, std::string_view folder) {
  std::vector<DirEntry> entries;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      // A read error ends the listing with what was read so far: the rest of
      // the entries cannot be read, and unreadable entries are left out.
      break;
    }
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") {
      continue;
    }
    entries.push_back(DirEntry{std::string(name), join_path(folder, name)});
  }
  ::closedir(dir);
  return entries;
}

// A name no other writer picks: random bytes from the kernel, in hex.
std::string partial_name() {
  unsigned char random[8] = {};
  std::size_t got = 0;
  while (got < sizeof random) {
    ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n <= 0) {
      break;  // O_EXCL still keeps a clash from doing harm
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name(PARTIAL_FILE_PREFIX);
  for (unsigned char byte : random) {
    name += kHex[byte >> 4];
    name += kHex[byte & 0x0f];
  }
  return name;
}

// What stands under `name` in the folder may be replaced by a new file only
// when it is missing or a regular file; it is looked at, never opened.
Status replaceable(int folder, const std::string& name) {
  struct stat info {};
  if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? Status{} : fail(detail::errno_text(errno));
  }
  if (S_ISREG(info.st_mode)) {
    return {};
  }
  if (S_ISDIR(info.st_mode)) {
    return fail(detail::errno_text(EISDIR));
  }
  return fail(std::string(S_ISLNK(info.st_mode) ? kIsLink : kNotRegular));
}

}  // namespace

Result<std::vector<DirEntry>> list_directory(std::string_view folder) {
  if (holds_nul(folder)) {
    return fail(std::string(kNulInPath));
  }
  std::string path(folder);
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    return fail(detail::errno_text(errno));
  }
  return read_entries(dir, folder);
}

bool is_regular_file(std::string_view path) {
  struct stat info {};
  return !holds_nul(path) && ::stat(std::string(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Status delete_file(std::string_view path) {
  if (holds_nul(path)) {
    return fail(std::string(kNulInPath));
  }
  if (::unlink(std::string(path).c_str()) != 0) {
    return fail(detail::errno_text(errno));
  }
  return {};
}

Status make_directories(std::string_view path) {
  if (path.empty()) {
    return fail(detail::errno_text(ENOENT));
  }
  if (holds_nul(path)) {
    return fail(std::string(kNulInPath));
  }
  // Each missing parent in turn, from the top; an existing one is passed over.
  std::string full(path);
  for (std::size_t slash = full.find('/', 1); slash != std::string::npos; slash = full.find('/', slash + 1)) {
    if (full[slash - 1] == '/') {
      continue;
    }
    if (auto made = make_one_directory(full.substr(0, slash), true); !made) {
      return made;
    }
  }
  return make_one_directory(full, false);
}

Status write_new_file(std::string_view path, std::string_view bytes, PartialWrite on_failure) {
  if (holds_nul(path)) {
    return fail(std::string(kNulInPath));
  }
  std::string name(path);
  // Non-blocking, so that a FIFO of that name fails at once instead of
  // waiting for a reader; a regular file ignores the flag.
  UniqueFd file(open_retrying(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666));
  if (!file) {
    return fail(detail::errno_text(errno));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    return fail(detail::errno_text(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return fail(std::string(kNotRegular));
  }
  if (int error = write_all(file.get(), bytes); error != 0) {
    file.reset();
    if (on_failure == PartialWrite::remove) {
      ::unlink(name.c_str());
    }
    return fail(detail::errno_text(error));
  }
  // A close error can mean the data never reached the disk (network file systems).
  if (::close(file.release()) != 0 && errno != EINTR) {
    int error = errno;
    if (on_failure == PartialWrite::remove) {
      ::unlink(name.c_str());
    }
    return fail(detail::errno_text(error));
  }
  return {};
}

Result<OpenFolder> open_folder(std::string_view path) {
  if (holds_nul(path)) {
    return fail(std::string(kNulInPath));
  }
  std::string name(path);
  UniqueFd fd(open_retrying(name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    int error = errno;
    struct stat info {};
    // Linux answers "not a directory" for a link refused here; say what it is.
    if ((error == ELOOP || error == ENOTDIR) && ::lstat(name.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      return fail(std::string(kIsLink));
    }
    return fail(detail::errno_text(error));
  }
  return OpenFolder(std::move(fd), std::move(name));
}

Result<std::vector<DirEntry>> list_directory(const OpenFolder& folder) {
  // A descriptor of its own: closedir closes what fdopendir was given.
  UniqueFd own(open_at_retrying(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!own) {
    return fail(detail::errno_text(errno));
  }
  DIR* dir = ::fdopendir(own.get());
  if (dir == nullptr) {
    return fail(detail::errno_text(errno));
  }
  (void)own.release();
  return read_entries(dir, folder.path());
}

bool is_regular_file(const OpenFolder& folder, std::string_view name) {
  struct stat info {};
  return plain_name(name) && ::fstatat(folder.fd(), std::string(name).c_str(), &info, 0) == 0 && S_ISREG(info.st_mode);
}

Status delete_file(const OpenFolder& folder, std::string_view name) {
  if (!plain_name(name)) {
    return fail(std::string(holds_nul(name) ? kNulInPath : kNotPlainName));
  }
  if (::unlinkat(folder.fd(), std::string(name).c_str(), 0) != 0) {
    return fail(detail::errno_text(errno));
  }
  return {};
}

Status write_new_file(const OpenFolder& folder, std::string_view name, std::string_view bytes) {
  if (!plain_name(name)) {
    return fail(std::string(holds_nul(name) ? kNulInPath : kNotPlainName));
  }
  const std::string final_name(name);
  if (auto free = replaceable(folder.fd(), final_name); !free) {
    return free;
  }
  std::string partial;
  UniqueFd file;
  for (int attempt = 0; attempt < 8 && !file; ++attempt) {
    partial = partial_name();
    file = UniqueFd(
        open_at_retrying(folder.fd(), partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file && errno != EEXIST) {
      break;
    }
  }
  if (!file) {
    return fail(detail::errno_text(errno));
  }
  auto give_up = [&](int error) -> Status {
    file.reset();
    ::unlinkat(folder.fd(), partial.c_str(), 0);
    return fail(detail::errno_text(error));
  };
  if (int error = write_all(file.get(), bytes); error != 0) {
    return give_up(error);
  }
  // On disk before it takes the name: after a crash the name holds either
  // the old file or the whole new one.
  if (::fsync(file.get()) != 0) {
    return give_up(errno);
  }
  if (::close(file.release()) != 0 && errno != EINTR) {
    return give_up(errno);
  }
  // Looked at again: something may have taken the name while the bytes went out.
  if (auto free = replaceable(folder.fd(), final_name); !free) {
    ::unlinkat(folder.fd(), partial.c_str(), 0);
    return free;
  }
  if (::renameat(folder.fd(), partial.c_str(), folder.fd(), final_name.c_str()) != 0) {
    return give_up(errno);
  }
  (void)::fsync(folder.fd());  // the new name itself; a failure here loses nothing already written
  return {};
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  while (!name.empty() && name.front() == '/') {
    name.remove_prefix(1);
  }
  if (!out.empty() && out.back() != '/' && !name.empty()) {
    out += '/';
  }
  out += name;
  return out;
}

FileLock::~FileLock() {
  if (fd_ >= 0) {
    ::close(fd_);  // closing the last descriptor of the description drops the lock
  }
}

Result<std::shared_ptr<FileLock>> lock_file_exclusive(std::string_view path) {
  if (holds_nul(path)) {
    return fail(std::string(kNulInPath));
  }
  std::string name(path);
  UniqueFd file(open_retrying(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (!file) {
    return fail(errno == ELOOP ? std::string(kIsLink) : detail::errno_text(errno));
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) {
    return fail(detail::errno_text(errno));
  }
  if (!S_ISREG(info.st_mode)) {
    return fail(std::string(kNotRegular));
  }
  while (::flock(file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      return fail(detail::errno_text(errno));
    }
  }
  return std::make_shared<FileLock>(file.release());
}

}  // namespace platform
