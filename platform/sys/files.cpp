// File operations on raw path bytes.
#include "platform/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "errno_text.hpp"

namespace platform {

namespace {

// Closes a descriptor on every way out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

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

}  // namespace

Result<std::vector<DirEntry>> list_directory(std::string_view folder) {
  std::string path(folder);
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) {
    return fail(detail::errno_text(errno));
  }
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

bool is_regular_file(std::string_view path) {
  struct stat info {};
  return ::stat(std::string(path).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Status delete_file(std::string_view path) {
  if (::unlink(std::string(path).c_str()) != 0) {
    return fail(detail::errno_text(errno));
  }
  return {};
}

Status make_directories(std::string_view path) {
  if (path.empty()) {
    return fail(detail::errno_text(ENOENT));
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
  std::string name(path);
  int fd = -1;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return fail(detail::errno_text(errno));
  }
  Fd file(fd);
  auto failed = [&](int error) -> Status {
    struct stat info {};
    bool regular = ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
    ::close(file.release());
    if (on_failure == PartialWrite::remove && regular) {
      ::unlink(name.c_str());
    }
    return fail(detail::errno_text(error));
  };
  // Pieces of 64 KiB: single writes of megabytes were measured several times
  // slower here (page-cache allocation), with no gain in return.
  constexpr std::size_t kPiece = 64 * 1024;
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = ::write(file.get(), bytes.data() + done, std::min(kPiece, bytes.size() - done));
    if (written < 0) {
      if (errno == EINTR) {
        continue;
      }
      return failed(errno);
    }
    if (written == 0) {
      return failed(EIO);
    }
    done += static_cast<std::size_t>(written);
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
  std::string name(path);
  int fd = -1;
  do {
    fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return fail(detail::errno_text(errno));
  }
  Fd file(fd);
  while (::flock(file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      return fail(detail::errno_text(errno));
    }
  }
  return std::make_shared<FileLock>(file.release());
}

}  // namespace platform
