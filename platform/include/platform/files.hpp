#pragma once
#include <cstdint>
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
// Creates the folder and its missing parents (mode 0777 before the umask).
[[nodiscard]] Status make_directories(std::string_view path);
// Creates or truncates (mode 0666 before the umask) and writes all bytes.
[[nodiscard]] Status write_new_file(std::string_view path, std::string_view bytes);
// "a" + "/" + "b", with no doubled "/".
[[nodiscard]] std::string join_path(std::string_view folder, std::string_view name);

}  // namespace platform
