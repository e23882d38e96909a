// Unix-domain stream sockets on a path, and the peer's credentials.
#include "platform/local_socket.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "errno_text.hpp"

namespace platform {

namespace {

using Fd = detail::UniqueFd;

std::string with_errno(std::string what, int error) { return what + ": " + detail::errno_text(error); }

// The copy includes the terminating NUL, so a path exactly as long as sun_path is refused along
// with longer ones.
Result<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    return fail("socket path too long: " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

Result<Fd> stream_socket() {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) {
    return fail(with_errno("could not make a socket", errno));
  }
  return fd;
}

}  // namespace

Result<ListeningSocket> listen_on_local_socket(const std::string& path, int backlog) {
  Result<sockaddr_un> address = socket_address(path);
  if (!address) {
    return fail(address.error());
  }
  Result<Fd> fd = stream_socket();
  if (!fd) {
    return fail(fd.error());
  }
  // Any leftover file at the path is removed first, since bind on an existing path fails with
  // EADDRINUSE. A missing file is the normal case.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail(with_errno("could not remove the old socket " + path, errno));
  }
  if (::bind(fd->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return fail(with_errno("could not bind " + path, errno));
  }
  // Only the owner may connect. If chmod or listen fails, the file just bound is unlinked so no
  // dead socket is left at the path.
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd->get(), backlog) != 0) {
    // Saved before unlink, which may overwrite errno.
    const int error = errno;
    ::unlink(path.c_str());
    return fail(with_errno("could not listen on " + path, error));
  }
  // Device and inode stay 0 if the lstat below fails; they identify this socket file for
  // remove_own_socket_file.
  ListeningSocket socket{std::move(*fd), path, 0, 0};
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    socket.device = st.st_dev;
    socket.inode = st.st_ino;
  }
  return socket;
}

void remove_own_socket_file(const ListeningSocket& socket) {
  // A later first instance may have taken the name over meanwhile.
  struct stat st {};
  // The file is unlinked only if it is still the one this socket bound, matched by inode and
  // device.
  if (::lstat(socket.path.c_str(), &st) == 0 && st.st_ino == socket.inode && st.st_dev == socket.device) {
    ::unlink(socket.path.c_str());
  }
}

Result<std::optional<Fd>> connect_local_socket(const std::string& path) {
  Result<sockaddr_un> address = socket_address(path);
  if (!address) {
    return fail(address.error());
  }
  Result<Fd> fd = stream_socket();
  if (!fd) {
    return fail(fd.error());
  }
  int done = 0;
  do {
    done = ::connect(fd->get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  } while (done != 0 && errno == EINTR);
  if (done == 0) {
    return std::optional<Fd>(std::move(*fd));
  }
  // Nobody listening (refused) or no file at the path gives an empty optional, so the caller can
  // tell "no instance running" from a real error.
  if (errno == ECONNREFUSED || errno == ENOENT) {
    return std::optional<Fd>();
  }
  return fail(with_errno("could not connect to " + path, errno));
}

Result<uid_t> peer_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  // SO_PEERCRED gives the credentials of the process at the other end of a connected Unix socket.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    return fail(with_errno("could not read the peer's credentials", errno));
  }
  return peer.uid;
}

uid_t own_user() { return ::getuid(); }

void set_socket_time_limits(int fd, int milliseconds) {
  // 2500 ms becomes 2 s plus 500000 µs. Setting errors are ignored.
  timeval tv{milliseconds / 1000, static_cast<suseconds_t>((milliseconds % 1000) * 1000)};
  (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// It returns false on an error, on a timeout set by set_socket_time_limits, or when the peer
// closes early (recv gives 0). Bytes already read are then lost to the caller.
bool receive_exact(int fd, std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool send_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE failure instead of a SIGPIPE.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// On failure the Fd is empty and errno tells why.
Fd accept_connection(int listening_fd) { return Fd(::accept4(listening_fd, nullptr, nullptr, SOCK_CLOEXEC)); }

Result<WakePipe> make_wake_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    return fail(with_errno("could not make a pipe", errno));
  }
  return WakePipe{Fd(ends[0]), Fd(ends[1])};
}

void wake(const WakePipe& pipe) {
  // The write result is ignored; the byte only makes the read end readable for wait_readable.
  const std::uint8_t byte = 1;
  (void)::write(pipe.write.get(), &byte, 1);
}

Readable wait_readable(int first, int second) {
  for (;;) {
    pollfd fds[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return Readable::failed;
    }
    // It waits with no timeout. Any event on the second descriptor, even a hangup, wins over the
    // first. On the first, only POLLIN counts as readable, and any other event on it is a failure.
    if (fds[1].revents != 0) {
      return Readable::second;
    }
    if ((fds[0].revents & POLLIN) != 0) {
      return Readable::first;
    }
    if (fds[0].revents != 0) {
      return Readable::failed;
    }
  }
}

}  // namespace platform
