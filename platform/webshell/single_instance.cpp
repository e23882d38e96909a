// One running instance per identifier through a user-only Unix-domain socket:
// the frame codec and the protocol. The sockets, credentials, folders and
// locks are the system layer's.
#include "platform/single_instance.hpp"

#include <algorithm>
#include <thread>
#include <utility>

#include "platform/env.hpp"
#include "platform/local_socket.hpp"
#include "platform/private_files.hpp"

namespace platform {

namespace {

// The byte with which the running instance acknowledges a launch.
constexpr std::uint8_t LAUNCH_ACK = 0x06;
constexpr std::size_t LENGTH_BYTES = 4;
constexpr int LISTEN_BACKLOG = 16;
// How long the running instance waits for a connected sender's frame.
constexpr int PEER_TIMEOUT_MS = 2000;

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

}  // namespace

Result<std::vector<std::uint8_t>> encode_launch_frame(const LaunchMessage& launch) {
  if (launch.args.size() > MAX_LAUNCH_ARGS) {
    return fail("too many arguments to hand to the running instance");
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
      return fail("arguments too large to hand to the running instance");
    }
    put_text(arg);
  }
  put_text(launch.cwd);
  if (frame.size() - LENGTH_BYTES > MAX_LAUNCH_FRAME_BYTES || launch.cwd.find('\0') != std::string::npos) {
    return fail("arguments too large to hand to the running instance");
  }
  const auto length = static_cast<std::uint32_t>(frame.size() - LENGTH_BYTES);
  for (int i = 0; i < 4; ++i) {
    frame[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  }
  return frame;
}

Result<LaunchMessage> decode_launch_frame(std::span<const std::uint8_t> frame) {
  if (frame.size() > MAX_LAUNCH_FRAME_BYTES) {
    return fail("frame too large");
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
    return fail("bad frame: argument count");
  }
  LaunchMessage launch;
  launch.args.resize(count);
  for (std::string& arg : launch.args) {
    if (!take_text(arg)) {
      return fail("bad frame: argument");
    }
  }
  if (!take_text(launch.cwd)) {
    return fail("bad frame: working directory");
  }
  if (at != frame.size()) {
    return fail("bad frame: trailing bytes");
  }
  return launch;
}

Result<std::string> single_instance_folder(const SingleInstanceOptions& options) {
  if (!options.folder.empty()) {
    if (Status safe = check_private_folder(options.folder); !safe) {
      return fail("unsafe folder for the single instance: " + safe.error());
    }
    return options.folder;
  }
  // The runtime folder only when nobody else can put a socket or a lock in
  // it: whoever can answer on the socket's name gets every later launch.
  if (auto runtime = read_env("XDG_RUNTIME_DIR");
      runtime && !runtime->empty() && runtime->front() == '/' && check_private_folder(*runtime)) {
    return *runtime;
  }
  std::string temp = "/tmp";
  if (auto dir = read_env("TMPDIR"); dir && !dir->empty() && dir->front() == '/') {
    temp = *dir;
  }
  std::string folder = temp + "/webshell-" + std::to_string(own_user());
  if (Status made = make_private_folder(folder); !made) {
    return fail("unsafe folder for the single instance: " + made.error());
  }
  return folder;
}

struct SingleInstanceListener::Impl {
  ListeningSocket socket;
  WakePipe wake_pipe;
  std::function<void(LaunchMessage)> on_launch;
  std::thread thread;

  void serve_one(int conn) const {
    // Launches of another user are not ours to serve.
    if (Result<uid_t> peer = peer_user(conn); !peer || *peer != own_user()) {
      return;
    }
    set_socket_time_limits(conn, PEER_TIMEOUT_MS);
    std::uint8_t length_bytes[LENGTH_BYTES];
    if (!receive_exact(conn, length_bytes, sizeof length_bytes)) {
      return;
    }
    const std::uint32_t length = get_u32(length_bytes);
    if (length > MAX_LAUNCH_FRAME_BYTES) {
      return;
    }
    std::vector<std::uint8_t> frame(length);
    if (!receive_exact(conn, frame.data(), frame.size())) {
      return;
    }
    Result<LaunchMessage> launch = decode_launch_frame(frame);
    if (!launch) {
      return;
    }
    const std::uint8_t ack = LAUNCH_ACK;
    (void)send_all(conn, &ack, 1);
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
      switch (wait_readable(socket.fd.get(), wake_pipe.read.get())) {
        case Readable::first:
          if (detail::UniqueFd conn = accept_connection(socket.fd.get())) {
            serve_one(conn.get());
          }
          break;
        case Readable::second:
        case Readable::failed:
          return;
      }
    }
  }
};

SingleInstanceListener::SingleInstanceListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

SingleInstanceListener::~SingleInstanceListener() {
  if (!impl_) {
    return;
  }
  wake(impl_->wake_pipe);
  if (impl_->thread.joinable()) {
    impl_->thread.join();
  }
  remove_own_socket_file(impl_->socket);
}

const std::string& SingleInstanceListener::socket_path() const { return impl_->socket.path; }

namespace {

Result<SingleInstanceClaim> forward_launch(const detail::UniqueFd& conn, const LaunchMessage& launch, int timeout_ms) {
  Result<std::vector<std::uint8_t>> frame = encode_launch_frame(launch);
  if (!frame) {
    return fail(frame.error());
  }
  set_socket_time_limits(conn.get(), timeout_ms);
  if (!send_all(conn.get(), frame->data(), frame->size())) {
    return fail("could not hand the launch to the running instance");
  }
  std::uint8_t ack = 0;
  if (!receive_exact(conn.get(), &ack, 1) || ack != LAUNCH_ACK) {
    return fail("the running instance did not acknowledge the launch");
  }
  return SingleInstanceClaim(LaunchForwarded{});
}

}  // namespace

Result<SingleInstanceClaim> claim_single_instance(const SingleInstanceOptions& options, const LaunchMessage& launch,
                                                  std::function<void(LaunchMessage)> on_launch) {
  if (!valid_identifier(options.identifier)) {
    return fail("invalid identifier for the single instance: " + options.identifier);
  }
  Result<std::string> folder = single_instance_folder(options);
  if (!folder) {
    return fail(folder.error());
  }
  const std::string socket_path = *folder + "/" + options.identifier + ".sock";
  const std::string lock_path = *folder + "/" + options.identifier + ".lock";

  // Held while deciding, so that two launches at once cannot both find no
  // instance and both bind; released as soon as the socket listens. A holder
  // that keeps it past the time limit is not serving: then the socket alone
  // decides, as after a first instance that died.
  auto lock = lock_file_within(lock_path, options.lock_timeout_ms);
  if (!lock) {
    return fail(lock.error());
  }

  auto conn = connect_local_socket(socket_path);
  if (!conn) {
    return fail("could not reach the running instance: " + conn.error());
  }
  if (*conn) {
    lock->reset();
    // Nothing goes to a listener of another user, not even the frame's length.
    Result<uid_t> peer = peer_user((*conn)->get());
    if (!peer) {
      return fail(peer.error());
    }
    if (*peer != own_user()) {
      return fail("the instance socket " + socket_path + " is held by another user (uid " + std::to_string(*peer) +
                  "); the launch was not handed over");
    }
    return forward_launch(**conn, launch, options.ack_timeout_ms);
  }
  // No instance, or a socket left behind by one that died: this one is first.
  Result<ListeningSocket> socket = listen_on_local_socket(socket_path, LISTEN_BACKLOG);
  if (!socket) {
    return fail(socket.error());
  }
  auto impl = std::make_unique<SingleInstanceListener::Impl>();
  impl->socket = std::move(*socket);
  Result<WakePipe> wake_pipe = make_wake_pipe();
  if (!wake_pipe) {
    remove_own_socket_file(impl->socket);
    return fail(wake_pipe.error());
  }
  impl->wake_pipe = std::move(*wake_pipe);
  lock->reset();
  impl->on_launch = std::move(on_launch);
  SingleInstanceListener::Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->run(); });
  return SingleInstanceClaim(FirstInstance{std::make_unique<SingleInstanceListener>(std::move(impl))});
}

}  // namespace platform
