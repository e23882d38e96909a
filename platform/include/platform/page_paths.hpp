#pragma once
// Path texts for the shell's path commands: POSIX paths handled as text, and
// the confinement of a page's paths to the application's own folders.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace platform {

[[nodiscard]] bool path_is_absolute(std::string_view path);
// ".", ".." and repeated "/" resolved as text; "." for an empty result; a
// trailing "/" goes.
[[nodiscard]] std::string normalize_path(std::string_view path);
[[nodiscard]] std::string join_paths(std::span<const std::string> paths);
// The paths from the last absolute one on, joined, taken from `base` when none is absolute.
[[nodiscard]] std::string resolve_paths(std::string_view base, std::span<const std::string> paths);
[[nodiscard]] std::string path_dirname(std::string_view path);
[[nodiscard]] std::string path_extname(std::string_view path);
[[nodiscard]] std::string path_basename(std::string_view path, std::string_view ext);
// True when the normalised absolute `path` is `folder` or lies below it.
[[nodiscard]] bool path_within(std::string_view path, std::string_view folder);
// `path` (absolute and normalised) when it lies in one of `folders`, else the refusal.
[[nodiscard]] Result<std::string> confine_path(std::string path, std::span<const std::string> folders);
// A relative path joined below `folder`; one that is absolute or climbs out is refused.
[[nodiscard]] Result<std::string> below_folder(std::string_view folder, std::string_view relative);

}  // namespace platform
