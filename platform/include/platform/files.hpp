#pragma once
// File operations on raw path bytes: no text conversion, no locale.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
// writes all bytes, retrying writes that a signal interrupts.
[[nodiscard]] Status write_new_file(std::string_view path, std::string_view bytes,
                                    PartialWrite on_failure = PartialWrite::keep);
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
// started while it is held never keep it.
[[nodiscard]] Result<std::shared_ptr<FileLock>> lock_file_exclusive(std::string_view path);

}  // namespace platform
