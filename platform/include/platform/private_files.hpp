#pragma once
// Folders and locks that only this user can touch: what a local service
// checks before it trusts a place on disk.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/detail/unique_fd.hpp"
#include "platform/result.hpp"

namespace platform {

// Succeeds when `path` is a folder (not a link) owned by this user that
// neither the group nor others can write to; otherwise says why not.
[[nodiscard]] Status check_private_folder(const std::string& path);
// Makes the folder with mode 0700 when it is missing, then checks it as
// above, and further that nobody else may read or enter it.
[[nodiscard]] Status make_private_folder(const std::string& path);

// An exclusive advisory lock (flock) held until it goes.
// Closing the descriptor drops it.
class HeldLock {
 public:
  explicit HeldLock(detail::UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  detail::UniqueFd fd_;
};
// Opens (creating it 0600, never through a link) and locks the file, waiting
// at most `timeout_ms`: none when another process held it all that time.
[[nodiscard]] Result<std::optional<std::unique_ptr<HeldLock>>> lock_file_within(const std::string& path,
                                                                                int timeout_ms);

}  // namespace platform
