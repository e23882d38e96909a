#pragma once
// File operations on raw path bytes: no text conversion, no locale. A path or
// name holding a NUL byte is refused by every call (the system would cut it).
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/detail/unique_fd.hpp"
#include "platform/result.hpp"

namespace platform {

struct DirEntry {
  std::string name;  // raw file name bytes
  std::string path;  // the folder joined with the raw name
};

// Entries in directory order ("." and ".." left out); unreadable entries are skipped.
[[nodiscard]] Result<std::vector<DirEntry>> list_directory(std::string_view folder);
// Follows symbolic links; a path that cannot be examined is not a regular file.
[[nodiscard]] bool is_regular_file(std::string_view path);
// Removes the directory entry (a link, not its target).
[[nodiscard]] Status delete_file(std::string_view path);
// Creates the folder and its missing parents (mode 0777 before the umask);
// an existing folder is success.
[[nodiscard]] Status make_directories(std::string_view path);

// What write_new_file leaves behind when a write fails after the file was opened.
enum class PartialWrite {
  keep,    // the bytes written so far stay in the file
  remove,  // a regular file it could not finish is removed again
};
// Creates or truncates (mode 0666 before the umask, never executable) and
// writes all bytes, retrying writes that a signal interrupts. Only a regular
// file is written: anything else of that name fails, and a FIFO never blocks.
[[nodiscard]] Status write_new_file(std::string_view path, std::string_view bytes,
                                    PartialWrite on_failure = PartialWrite::keep);
// A folder held by its descriptor, opened without following a link in its
// last part. The calls below take names relative to it, so a link swapped in
// for the folder afterwards changes nothing they do.
class OpenFolder {
 public:
  OpenFolder(detail::UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  [[nodiscard]] int fd() const { return fd_.get(); }
  [[nodiscard]] const std::string& path() const { return path_; }

 private:
  detail::UniqueFd fd_;
  std::string path_;
};
// Fails on a link, on anything that is not a folder, and on a missing path.
[[nodiscard]] Result<OpenFolder> open_folder(std::string_view path);
// As the path forms above, for one plain name (no "/", not "." or "..") in the folder.
[[nodiscard]] Result<std::vector<DirEntry>> list_directory(const OpenFolder& folder);
[[nodiscard]] bool is_regular_file(const OpenFolder& folder, std::string_view name);
[[nodiscard]] Status delete_file(const OpenFolder& folder, std::string_view name);

// Temporary files of write_new_file below begin with this; one that a killed
// process left behind is a regular file like any other.
inline constexpr std::string_view PARTIAL_FILE_PREFIX = ".quandor-partial-";
// Writes all bytes into a new temporary file in the folder (mode 0666 before
// the umask, never executable), flushes it to disk and only then renames it
// to `name`, so no half-written file ever carries that name. An existing
// `name` is replaced only when it is a regular file; a folder, a link of any
// kind or a special file of that name fails the write and stays as it was
// (it is never opened, so a FIFO cannot block). A failure leaves no
// temporary file.
[[nodiscard]] Status write_new_file(const OpenFolder& folder, std::string_view name, std::string_view bytes);

// "a" + "/" + "b", with no doubled "/".
[[nodiscard]] std::string join_path(std::string_view folder, std::string_view name);

// An exclusive advisory lock (flock) on a file, created when missing; held
// until the last handle goes. Processes and threads alike wait for each other.
class FileLock {
 public:
  explicit FileLock(int fd) : fd_(fd) {}
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};
// Waits until the lock is free. The descriptor is close-on-exec, so programs
// started while it is held never keep it. The lock file must be a regular
// file, reached without following a link in its last part.
[[nodiscard]] Result<std::shared_ptr<FileLock>> lock_file_exclusive(std::string_view path);

}  // namespace platform
