#pragma once
// Unix-domain stream sockets on a path, with the peer's user, for local
// services between processes of one user. Waits are bounded by the caller's
// time-outs; texts are English.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/detail/unique_fd.hpp"
#include "platform/result.hpp"

namespace platform {

// A socket that listens on a path; the path's file identity is kept, so that
// only this socket's own file is removed later.
struct ListeningSocket {
  detail::UniqueFd fd;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};

// Removes what was at `path` (a socket left by a process that died), binds,
// makes the file user-only (0600) and listens.
[[nodiscard]] Result<ListeningSocket> listen_on_local_socket(const std::string& path, int backlog);
// Removes the socket's file while it is still the one this socket made.
void remove_own_socket_file(const ListeningSocket& socket);

// Connects to the socket at `path`: none when nobody listens there (no file,
// or a file whose listener is gone).
[[nodiscard]] Result<std::optional<detail::UniqueFd>> connect_local_socket(const std::string& path);

// The user of the process at the other end, as the kernel saw it when that
// end connected or listened.
[[nodiscard]] Result<uid_t> peer_user(int fd);
[[nodiscard]] uid_t own_user();

// Send and receive time limits for one connection.
void set_socket_time_limits(int fd, int milliseconds);
// Exactly `size` bytes; false on an error, a time-out or an early end.
[[nodiscard]] bool receive_exact(int fd, std::uint8_t* data, std::size_t size);
[[nodiscard]] bool send_all(int fd, const std::uint8_t* data, std::size_t size);

// A new connection on a listening socket, or an invalid descriptor.
[[nodiscard]] detail::UniqueFd accept_connection(int listening_fd);

// A pipe whose write end wakes a thread that waits on the read end.
struct WakePipe {
  detail::UniqueFd read;
  detail::UniqueFd write;
};
[[nodiscard]] Result<WakePipe> make_wake_pipe();
void wake(const WakePipe& pipe);

enum class Readable { first, second, failed };
// Waits without a time limit until `first` has a connection or data, or
// `second` is readable (the wake pipe); `failed` when `first` breaks.
[[nodiscard]] Readable wait_readable(int first, int second);

}  // namespace platform
