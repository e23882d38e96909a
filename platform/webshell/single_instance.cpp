// One running instance per identifier through a user-only Unix-domain socket.
#include "platform/single_instance.hpp"

#include "platform/detail/unique_fd.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/env.hpp"

namespace platform {

namespace {

// The byte with which the running instance acknowledges a launch.
constexpr std::uint8_t LAUNCH_ACK = 0x06;
constexpr std::size_t LENGTH_BYTES = 4;
constexpr int LISTEN_BACKLOG = 16;
// How long the running instance waits for a connected sender's frame.
constexpr int PEER_TIMEOUT_MS = 2000;

std::string errno_text(std::string_view what, int error) { return std::string(what) + ": " + std::strerror(error); }

using Fd = detail::UniqueFd;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

std::uint32_t get_u32(const std::uint8_t* in) {
  return (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) | (std::uint32_t{in[2]} << 8) |
         std::uint32_t{in[3]};
}

bool valid_identifier(std::string_view id) {
  return !id.empty() && id.front() != '.' && id.size() <= 200 && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
  });
}

void set_timeouts(int fd, int ms) {
  timeval tv{ms / 1000, static_cast<suseconds_t>((ms % 1000) * 1000)};
  (void)setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Reads exactly `size` bytes; false on an error, a time-out or an early end.
bool read_exact(int fd, std::uint8_t* data, std::size_t size) {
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

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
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

Result<sockaddr_un> socket_address(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    return fail("caminho do soquete longo demais: " + path);
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_launch_frame(const LaunchMessage& launch) {
  if (launch.args.size() > MAX_LAUNCH_ARGS) {
    return fail("argumentos demais para passar a instancia em execucao");
  }
  std::vector<std::uint8_t> frame;
  put_u32(frame, 0);  // the length, filled in below
  put_u32(frame, static_cast<std::uint32_t>(launch.args.size()));
  auto put_text = [&frame](const std::string& text) {
    put_u32(frame, static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), UINT32_MAX)));
    frame.insert(frame.end(), text.begin(), text.end());
  };
  for (const std::string& arg : launch.args) {
    if (arg.find('\0') != std::string::npos || frame.size() + arg.size() > MAX_LAUNCH_FRAME_BYTES) {
      return fail("argumentos grandes demais para passar a instancia em execucao");
    }
    put_text(arg);
  }
  put_text(launch.cwd);
  if (frame.size() - LENGTH_BYTES > MAX_LAUNCH_FRAME_BYTES || launch.cwd.find('\0') != std::string::npos) {
    return fail("argumentos grandes demais para passar a instancia em execucao");
  }
  const auto length = static_cast<std::uint32_t>(frame.size() - LENGTH_BYTES);
  for (int i = 0; i < 4; ++i) {
    frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  }
  return frame;
}

Result<LaunchMessage> decode_launch_frame(std::span<const std::uint8_t> frame) {
  if (frame.size() > MAX_LAUNCH_FRAME_BYTES) {
    return fail("quadro grande demais");
  }
  std::size_t at = 0;
  auto take_u32 = [&](std::uint32_t& value) {
    if (frame.size() - at < LENGTH_BYTES) {
      return false;
    }
    value = get_u32(frame.data() + at);
    at += LENGTH_BYTES;
    return true;
  };
  auto take_text = [&](std::string& text) {
    std::uint32_t size = 0;
    if (!take_u32(size) || frame.size() - at < size) {
      return false;
    }
    text.assign(reinterpret_cast<const char*>(frame.data() + at), size);
    at += size;
    return text.find('\0') == std::string::npos;
  };
  std::uint32_t count = 0;
  if (!take_u32(count) || count == 0 || count > MAX_LAUNCH_ARGS) {
    return fail("quadro invalido: numero de argumentos");
  }
  LaunchMessage launch;
  launch.args.resize(count);
  for (std::string& arg : launch.args) {
    if (!take_text(arg)) {
      return fail("quadro invalido: argumento");
    }
  }
  if (!take_text(launch.cwd)) {
    return fail("quadro invalido: pasta de trabalho");
  }
  if (at != frame.size()) {
    return fail("quadro invalido: bytes a mais");
  }
  return launch;
}

Result<std::string> single_instance_folder(const SingleInstanceOptions& options) {
  if (!options.folder.empty()) {
    return options.folder;
  }
  if (auto runtime = read_env("XDG_RUNTIME_DIR");
      runtime && !runtime->empty() && runtime->front() == '/' && is_directory(*runtime)) {
    return *runtime;
  }
  std::string temp = "/tmp";
  if (auto dir = read_env("TMPDIR"); dir && !dir->empty() && dir->front() == '/') {
    temp = *dir;
  }
  std::string folder = temp + "/webshell-" + std::to_string(::getuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fail(errno_text("nao consegui criar " + folder, errno));
  }
  // Someone else could have made it first: it must be ours and closed to others.
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    return fail(errno_text(folder, errno));
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
    return fail("pasta insegura para o servico de instancia unica: " + folder);
  }
  return folder;
}

struct SingleInstanceListener::Impl {
  std::string path;
  Fd listen_fd;
  Fd wake_read;
  Fd wake_write;
  ino_t inode = 0;
  dev_t device = 0;
  std::function<void(LaunchMessage)> on_launch;
  std::thread thread;

  void serve_one(int conn) const {
    ucred peer{};
    socklen_t size = sizeof peer;
    if (::getsockopt(conn, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::getuid()) {
      return;
    }
    set_timeouts(conn, PEER_TIMEOUT_MS);
    std::uint8_t length_bytes[LENGTH_BYTES];
    if (!read_exact(conn, length_bytes, sizeof length_bytes)) {
      return;
    }
    const std::uint32_t length = get_u32(length_bytes);
    if (length > MAX_LAUNCH_FRAME_BYTES) {
      return;
    }
    std::vector<std::uint8_t> frame(length);
    if (!read_exact(conn, frame.data(), frame.size())) {
      return;
    }
    Result<LaunchMessage> launch = decode_launch_frame(frame);
    if (!launch) {
      return;
    }
    const std::uint8_t ack = LAUNCH_ACK;
    (void)write_all(conn, &ack, 1);
    if (on_launch) {
      try {
        on_launch(std::move(*launch));
      } catch (...) {
        // A failing receiver must not end the listener.
      }
    }
  }

  void run() const {
    for (;;) {
      pollfd fds[2] = {{listen_fd.get(), POLLIN, 0}, {wake_read.get(), POLLIN, 0}};
      int ready = ::poll(fds, 2, -1);
      if (ready < 0) {
        if (errno == EINTR) {
          continue;
        }
        return;
      }
      if (fds[1].revents != 0) {
        return;
      }
      if ((fds[0].revents & POLLIN) == 0) {
        if (fds[0].revents != 0) {
          return;
        }
        continue;
      }
      Fd conn(::accept4(listen_fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (conn) {
        serve_one(conn.get());
      }
    }
  }
};

SingleInstanceListener::SingleInstanceListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SingleInstanceListener::~SingleInstanceListener() {
  if (!impl_) {
    return;
  }
  const std::uint8_t stop = 1;
  (void)::write(impl_->wake_write.get(), &stop, 1);
  if (impl_->thread.joinable()) {
    impl_->thread.join();
  }
  // Removed only while it is still the socket this instance made: a later
  // first instance may have taken the name over.
  struct stat st {};
  if (::lstat(impl_->path.c_str(), &st) == 0 && st.st_ino == impl_->inode && st.st_dev == impl_->device) {
    ::unlink(impl_->path.c_str());
  }
}

const std::string& SingleInstanceListener::socket_path() const { return impl_->path; }

namespace {

Result<SingleInstanceClaim> forward_launch(Fd conn, const LaunchMessage& launch, int timeout_ms) {
  Result<std::vector<std::uint8_t>> frame = encode_launch_frame(launch);
  if (!frame) {
    return fail(frame.error());
  }
  set_timeouts(conn.get(), timeout_ms);
  if (!write_all(conn.get(), frame->data(), frame->size())) {
    return fail(errno_text("nao consegui passar a chamada a instancia em execucao", errno));
  }
  std::uint8_t ack = 0;
  if (!read_exact(conn.get(), &ack, 1) || ack != LAUNCH_ACK) {
    return fail("a instancia em execucao nao confirmou a chamada");
  }
  return SingleInstanceClaim(LaunchForwarded{});
}

Result<std::unique_ptr<SingleInstanceListener::Impl>> bind_listener(const std::string& path,
                                                                    const sockaddr_un& address) {
  auto impl = std::make_unique<SingleInstanceListener::Impl>();
  impl->path = path;
  impl->listen_fd = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!impl->listen_fd) {
    return fail(errno_text("socket", errno));
  }
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail(errno_text("nao consegui remover o soquete antigo " + path, errno));
  }
  if (::bind(impl->listen_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return fail(errno_text("bind " + path, errno));
  }
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(impl->listen_fd.get(), LISTEN_BACKLOG) != 0) {
    int error = errno;
    ::unlink(path.c_str());
    return fail(errno_text("listen " + path, error));
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    impl->inode = st.st_ino;
    impl->device = st.st_dev;
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    int error = errno;
    ::unlink(path.c_str());
    return fail(errno_text("pipe", error));
  }
  impl->wake_read = Fd(wake[0]);
  impl->wake_write = Fd(wake[1]);
  return impl;
}

}  // namespace

Result<SingleInstanceClaim> claim_single_instance(const SingleInstanceOptions& options, const LaunchMessage& launch,
                                                  std::function<void(LaunchMessage)> on_launch) {
  if (!valid_identifier(options.identifier)) {
    return fail("identificador invalido para o servico de instancia unica: " + options.identifier);
  }
  Result<std::string> folder = single_instance_folder(options);
  if (!folder) {
    return fail(folder.error());
  }
  const std::string socket_path = *folder + "/" + options.identifier + ".sock";
  const std::string lock_path = *folder + "/" + options.identifier + ".lock";
  Result<sockaddr_un> address = socket_address(socket_path);
  if (!address) {
    return fail(address.error());
  }

  // Held while deciding, so that two launches at once cannot both find no
  // instance and both bind; released as soon as the socket listens.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) {
    return fail(errno_text("nao consegui abrir " + lock_path, errno));
  }
  while (::flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      return fail(errno_text("flock " + lock_path, errno));
    }
  }

  Fd conn(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!conn) {
    return fail(errno_text("socket", errno));
  }
  if (::connect(conn.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
    lock.reset();
    return forward_launch(std::move(conn), launch, options.ack_timeout_ms);
  }
  if (errno != ECONNREFUSED && errno != ENOENT) {
    return fail(errno_text("nao consegui falar com a instancia em execucao", errno));
  }
  // No instance, or a socket left behind by one that died: this one is first.
  Result<std::unique_ptr<SingleInstanceListener::Impl>> impl = bind_listener(socket_path, *address);
  if (!impl) {
    return fail(impl.error());
  }
  lock.reset();
  (*impl)->on_launch = std::move(on_launch);
  SingleInstanceListener::Impl* raw = impl->get();
  (*impl)->thread = std::thread([raw] { raw->run(); });
  return SingleInstanceClaim(FirstInstance{std::make_unique<SingleInstanceListener>(std::move(*impl))});
}

}  // namespace platform
