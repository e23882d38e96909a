#pragma once
// One running instance per bundle identifier, through a user-only Unix-domain
// socket "<identifier>.sock" in $XDG_RUNTIME_DIR when that folder is the
// user's own and nobody else may write to it (otherwise in a 0700 folder
// "webshell-<uid>" under the temporary directory, checked the same way). The
// first launch binds and listens; a later launch checks that the listener is
// the same user, sends its arguments (program path first) and working
// directory in one frame, waits for the acknowledgement, and then ends with
// status 0. A socket left by a first instance that died is taken over. A lock
// file beside the socket keeps two simultaneous launches from both becoming
// the first; it is waited for only up to a time limit.
//
// Frames (numbers are 32-bit big-endian): total length of what follows, the
// argument count, each argument as length + bytes, the working directory as
// length + bytes. Forwarded arguments are outside input: a frame over
// `MAX_LAUNCH_FRAME_BYTES`, with more than `MAX_LAUNCH_ARGS` arguments, with
// a NUL byte or trailing bytes, or from a peer of another user is dropped.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.hpp"

namespace platform {

inline constexpr std::size_t MAX_LAUNCH_FRAME_BYTES = 64 * 1024;
inline constexpr std::size_t MAX_LAUNCH_ARGS = 256;

struct LaunchMessage {
  std::vector<std::string> args;  // program path first
  std::string cwd;
  bool operator==(const LaunchMessage&) const = default;
};

[[nodiscard]] Result<std::vector<std::uint8_t>> encode_launch_frame(const LaunchMessage& launch);
// `frame` without the leading length word.
[[nodiscard]] Result<LaunchMessage> decode_launch_frame(std::span<const std::uint8_t> frame);

struct SingleInstanceOptions {
  std::string identifier;
  // The folder for the socket and its lock; empty: the runtime folder above.
  std::string folder;
  // How long a later launch waits for the acknowledgement.
  int ack_timeout_ms = 10000;
  // How long a launch waits for the lock while another one decides.
  int lock_timeout_ms = 5000;
};

// The socket's folder for these options (made user-only if it is ours to
// make); an error when the folder is not safe to use.
[[nodiscard]] Result<std::string> single_instance_folder(const SingleInstanceOptions& options);

// The first instance's listener. Messages are handed to `on_launch` on the
// listener's own thread, one at a time, after the sender has been
// acknowledged; `on_launch` should hand the work on (to a task) and return.
// Destroying it stops the thread and removes the socket if it is still ours.
class SingleInstanceListener {
 public:
  ~SingleInstanceListener();
  SingleInstanceListener(const SingleInstanceListener&) = delete;
  SingleInstanceListener& operator=(const SingleInstanceListener&) = delete;
  [[nodiscard]] const std::string& socket_path() const;

  struct Impl;
  explicit SingleInstanceListener(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

struct FirstInstance {
  std::unique_ptr<SingleInstanceListener> listener;
};
// The launch was handed to the running instance: the caller exits with 0.
struct LaunchForwarded {};
using SingleInstanceClaim = std::variant<FirstInstance, LaunchForwarded>;

[[nodiscard]] Result<SingleInstanceClaim> claim_single_instance(const SingleInstanceOptions& options,
                                                                const LaunchMessage& launch,
                                                                std::function<void(LaunchMessage)> on_launch);

}  // namespace platform
