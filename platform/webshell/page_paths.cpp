// POSIX path texts for the path commands, and their confinement.
#include "platform/page_paths.hpp"

#include "platform/braces.hpp"

namespace platform {

bool path_is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// Splits on slashes, drops empty and "." parts, and lets ".." cancel the part before it. For
// example, "a/./b/../c" gives "a/c", "/../x" gives "/x" and "../a" stays. An empty result is "."
// for relative paths and "/" for absolute ones.
std::string normalize_path(std::string_view path) {
  const bool absolute = path_is_absolute(path);
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      // A ".." that follows another ".." is kept, so "../../a" keeps both.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);  // a relative path may climb; the root may not
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      out += '/';
    }
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

// Empty pieces are skipped so they add no slash, and the result is normalized. For example, {"a",
// "", "../b"} gives "b".
std::string join_paths(std::span<const std::string> paths) {
  std::string joined;
  for (const std::string& path : paths) {
    if (path.empty()) {
      continue;
    }
    if (!joined.empty()) {
      joined += '/';
    }
    joined += path;
  }
  return normalize_path(joined);
}

std::string resolve_paths(std::string_view base, std::span<const std::string> paths) {
  std::size_t from = 0;
  bool absolute = false;
  // The last absolute piece restarts the path and base is dropped. For example, base "/home" with
  // {"x", "/etc", "y"} gives "/etc/y".
  for (std::size_t i = paths.size(); i > 0; --i) {
    if (path_is_absolute(paths[i - 1])) {
      from = i - 1;
      absolute = true;
      break;
    }
  }
  std::vector<std::string> parts;
  if (!absolute) {
    parts.emplace_back(base);
  }
  parts.insert(parts.end(), paths.begin() + static_cast<std::ptrdiff_t>(from), paths.end());
  return join_paths(parts);
}

namespace {

// The path without trailing slashes (the root stays).
std::string_view trimmed(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') {
    path.remove_suffix(1);
  }
  return path;
}

}  // namespace

// Examples: "/a/b/" gives "/a", "a" gives "." and "/a" gives "/".
std::string path_dirname(std::string_view path) {
  path = trimmed(path);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    return ".";
  }
  if (slash == 0) {
    return "/";
  }
  return std::string(trimmed(path.substr(0, slash)));
}

std::string path_basename(std::string_view path, std::string_view ext) {
  path = trimmed(path);
  if (path == "/") {
    return "";
  }
  const std::size_t slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // ext is removed only when the name is longer than it, so basename("x/.js", ".js") stays ".js".
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) {
    base.remove_suffix(ext.size());
  }
  return std::string(base);
}

std::string path_extname(std::string_view path) {
  const std::string base = path_basename(path, "");
  const std::size_t dot = base.rfind('.');
  // A leading dot names a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0 || base == "..") {
    return "";
  }
  return base.substr(dot);
}

// A plain prefix test on a slash boundary, with neither path normalized here. "/data/app" is
// within "/data", but "/database" is not.
bool path_within(std::string_view path, std::string_view folder) {
  folder = trimmed(folder);
  if (folder == "/") {
    return path_is_absolute(path);
  }
  return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// The first folder containing the path accepts it. Empty folders are skipped, and an empty list
// always fails.
Result<std::string> confine_path(std::string path, std::span<const std::string> folders) {
  for (const std::string& folder : folders) {
    if (!folder.empty() && path_within(path, folder)) {
      return path;
    }
  }
  return fail(fill_braces("the path `{}` is outside the application's folders", {path}));
}

// Refuses absolute paths and any path that climbs out after normalizing. For example, "a/../../b"
// becomes "../b" and is refused, while "a/../b" gives the folder plus "/b".
Result<std::string> below_folder(std::string_view folder, std::string_view relative) {
  const std::string normal = normalize_path(relative);
  if (path_is_absolute(relative) || normal == ".." || normal.starts_with("../")) {
    return fail(fill_braces("the path `{}` leaves the folder", {relative}));
  }
  if (normal == ".") {
    return std::string(folder);
  }
  return normalize_path(std::string(folder) + "/" + normal);
}

}  // namespace platform
