/*
 * Exercises the single-instance claim, where the first launch gets a listener on a socket in a
 * per-user folder and later launches send their arguments and working folder to it, then end as
 * forwarded. A second launch is this same test binary re-spawned with a filter that runs only
 * SingleInstancePeer, and its exit status carries the outcome back. Deliveries reach the test
 * through an Inbox that a receiver fills and the test waits on. When run as root, tests fork
 * processes that switch to uid 65534 (OtherUser) to check that another user's listener, lock or
 * launch is refused. Folder-choice tests set XDG_RUNTIME_DIR and TMPDIR for a scope with
 * ScopedEnv.
 */
#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

// Declared so run_peer can copy this process's whole environment into the peer's.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::LaunchMessage;

// The socket and lock files are named after this identifier, as "<identifier>.sock" and
// "<identifier>.lock" inside the folder.
constexpr const char* kIdentifier = "com.vorlix.quandor";
// A second launch is this test program run again with these set; it claims
// the instance and exits with 0 when it forwarded its launch.
constexpr const char* kPeerFolder = "QUANDOR_SI_PEER_FOLDER";
constexpr const char* kPeerArgs = "QUANDOR_SI_PEER_ARGS";  // arguments joined by "\x1f"
// The peer's exit codes are 0 when it forwarded its launch, 3 when it became first itself, and 4
// when the claim failed. They differ from the -1 that run_peer gives for a spawn failure or
// abnormal end.
constexpr int kPeerBecameFirst = 3;
constexpr int kPeerFailed = 4;

// Launches delivered to the first instance, waited for by the test.
struct Inbox {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<LaunchMessage> launches;

  // The lambda captures this, so the Inbox must outlive every listener given this receiver. The
  // lock keeps a delivery from racing with the test's reads.
  std::function<void(LaunchMessage)> receiver() {
    return [this](LaunchMessage launch) {
      std::lock_guard lock(mutex);
      launches.push_back(std::move(launch));
      changed.notify_all();
    };
  }
  // Returns true once at least count launches have arrived and false after 10 s. The predicate
  // form also covers launches that arrived before the wait began.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return launches.size() >= count; });
  }
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp creates the folder with mode 0700, so each test starts in a fresh folder that only
    // this user may write to. TearDown removes it.
    char templ[] = "/tmp/si-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    folder_ = templ;
  }
  void TearDown() override { fs::remove_all(folder_); }

  platform::SingleInstanceOptions options() const { return {kIdentifier, folder_, 5000}; }

  std::unique_ptr<platform::SingleInstanceListener> become_first(Inbox& inbox) {
    // The returned listener keeps the instance alive. Once it is destroyed, its socket is removed
    // and the next launch becomes first again. Callers must check for nullptr, which comes back
    // with a failure already recorded.
    auto claim = platform::claim_single_instance(options(), {{"/usr/bin/vorlix-quandor"}, "/"}, inbox.receiver());
    EXPECT_TRUE(claim.has_value()) << (claim ? "" : claim.error());
    if (!claim || !std::holds_alternative<platform::FirstInstance>(*claim)) {
      ADD_FAILURE() << "not the first instance";
      return nullptr;
    }
    return std::move(std::get<platform::FirstInstance>(*claim).listener);
  }

  // Runs this program as a second launch in `cwd`; gives its exit status.
  int run_peer(const std::vector<std::string>& args, const std::string& cwd) const {
    std::string joined;
    for (const std::string& arg : args) {
      // Joins the arguments with "\x1f", so {"a","b"} becomes "a\x1fb". An empty list and a list
      // of one empty argument both become "", which the peer reads back as one empty argument.
      joined += (joined.empty() ? "" : "\x1f") + arg;
    }
    // The peer's two variables are put ahead of the inherited ones.
    std::vector<std::string> env_text = {std::string(kPeerFolder) + "=" + folder_,
                                         std::string(kPeerArgs) + "=" + joined};
    for (char** e = environ; *e != nullptr; ++e) {
      env_text.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env_text) {
      envp.push_back(e.data());
    }
    envp.push_back(nullptr);
    // Re-runs this very test binary by way of /proc/self/exe, so the peer links the same
    // single-instance code.
    std::string self = fs::read_symlink("/proc/self/exe");
    std::string filter = "--gtest_filter=SingleInstancePeer.*";
    std::vector<char*> argv = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The chdir sets the folder the peer reports as its launch cwd. Sending stdout to /dev/null
    // keeps the child's gtest output out of this run's log.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // A raw client: sends `bytes` and gives what came back before the close.
  std::string send_raw(std::string_view bytes) const {
    // Connects straight to the socket file without any claim. Shutting down the write side lets
    // the listener see the end of the bytes, and reading until the close collects any
    // acknowledgement. MSG_NOSIGNAL keeps a listener that already hung up from raising SIGPIPE
    // here. An empty answer means nothing was acknowledged.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = folder_ + "/" + kIdentifier + ".sock";
    std::strcpy(address.sun_path, path.c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[16];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return answer;
  }

  std::string folder_;
};

// The second launch's side, when run by run_peer.
TEST(SingleInstancePeer, ForwardsItsLaunch) {
  // Skipped in an ordinary run; only a process started by run_peer has the folder variable set.
  const char* folder = std::getenv(kPeerFolder);
  if (folder == nullptr) {
    GTEST_SKIP() << "only run as a second launch";
  }
  LaunchMessage launch;
  std::string joined = std::getenv(kPeerArgs);
  // Splits on "\x1f". For the last piece find gives npos, and substr then takes the rest: "a\x1fb"
  // yields "a", then start becomes 2 and the loop yields "b" and stops.
  for (std::size_t start = 0;;) {
    std::size_t end = joined.find('\x1f', start);
    launch.args.push_back(joined.substr(start, end - start));
    if (end == std::string::npos) {
      break;
    }
    start = end + 1;
  }
  launch.cwd = fs::current_path();
  auto claim = platform::claim_single_instance({kIdentifier, folder, 5000}, launch, [](LaunchMessage) {});
  // _Exit ends the process at once with just this code, skipping gtest's own exit status and all
  // destructors, so the parent reads only the claim's outcome.
  std::_Exit(!claim ? kPeerFailed : std::holds_alternative<platform::LaunchForwarded>(*claim) ? 0 : kPeerBecameFirst);
}

// Besides delivery, this checks that the socket is 0600. The arguments, including one with spaces
// and non-ASCII letters, must arrive byte for byte along with the peer's folder "/usr".
TEST_F(SingleInstanceTest, SecondLaunchExitsZeroAndTheFirstGetsArgsAndFolder) {
  Inbox inbox;
  auto listener = become_first(inbox);
  ASSERT_TRUE(listener);
  struct stat st {};
  ASSERT_EQ(::stat(listener->socket_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const std::vector<std::string> args = {"/usr/bin/vorlix-quandor", "vorlix-quandor://abrir?ir=/app/pedidos/12",
                                         "--outro", "com espaço e acento"};
  EXPECT_EQ(run_peer(args, "/usr"), 0);
  ASSERT_TRUE(inbox.wait_for(1));
  // Held while reading because the listener may still be appending from its side.
  std::lock_guard lock(inbox.mutex);
  EXPECT_EQ(inbox.launches.front(), (LaunchMessage{args, "/usr"}));
}

TEST_F(SingleInstanceTest, StaleSocketIsTakenOver) {
  // A socket file whose listener is gone, as a killed first instance leaves it.
  {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = folder_ + "/" + kIdentifier + ".sock";
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(fs::is_socket(path));
  }
  Inbox inbox;
  auto listener = become_first(inbox);
  ASSERT_TRUE(listener);
  EXPECT_EQ(run_peer({"/usr/bin/vorlix-quandor"}, "/"), 0);
  EXPECT_TRUE(inbox.wait_for(1));
}

TEST_F(SingleInstanceTest, MalformedFramesAreDroppedAndTheListenerKeepsServing) {
  Inbox inbox;
  auto listener = become_first(inbox);
  ASSERT_TRUE(listener);

  // decode_launch_frame is given the frame from byte 4 on in RoundTripAndLimits, so the first four
  // bytes are the length prefix that too_long overwrites.
  auto frame = platform::encode_launch_frame({{"/bin/x", "ok"}, "/"});
  ASSERT_TRUE(frame.has_value());
  std::string good(frame->begin(), frame->end());
  std::string too_long = good;
  too_long[0] = '\x7f';  // announces far more than the limit
  const std::string rows[] = {
      "",                                                  // nothing at all
      std::string("\x00\x00", 2),                          // a cut length
      too_long,                                            // over the frame limit
      good.substr(0, good.size() - 1),                     // cut short
      good + "x",                                          // a whole frame: one per connection, the rest is not read
      std::string("\x00\x00\x00\x04\x00\x00\x00\x00", 8),  // no arguments
      std::string("\x00\x00\x00\x04\x00\x00\x01\x01", 8),  // 257 arguments announced
  };
  // Acknowledgements are counted as all bytes returned over every connection. Malformed rows must
  // get none, and only the row with a trailing byte holds a whole frame. The real peer afterwards
  // shows the listener survived every row.
  std::size_t acks = 0;
  for (const std::string& row : rows) {
    acks += send_raw(row).size();
  }
  EXPECT_EQ(acks, 1u) << "only the whole frame in the trailing-byte row is acknowledged";
  EXPECT_EQ(run_peer({"/usr/bin/vorlix-quandor", "depois"}, "/"), 0);
  ASSERT_TRUE(inbox.wait_for(2));
  std::lock_guard lock(inbox.mutex);
  ASSERT_EQ(inbox.launches.size(), 2u);
  EXPECT_EQ(inbox.launches[0].args.back(), "ok");
  EXPECT_EQ(inbox.launches[1].args.back(), "depois");
}

// Root only. The folder and socket are opened to everyone, so a connection from uid 65534 gets
// through the file permissions and only the listener's own check of the peer can refuse it. The
// child exits 0 when nothing came back.
TEST_F(SingleInstanceTest, PeersOfAnotherUserAreNotHeard) {
  if (::getuid() != 0) {
    GTEST_SKIP() << "needs root to act as another user";
  }
  Inbox inbox;
  auto listener = become_first(inbox);
  ASSERT_TRUE(listener);
  // Opened up on purpose, so that only the peer check stands in the way.
  ASSERT_EQ(::chmod(folder_.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(listener->socket_path().c_str(), 0777), 0);
  auto frame = platform::encode_launch_frame({{"/bin/x", "de outro"}, "/"});
  ASSERT_TRUE(frame.has_value());

  pid_t pid = ::fork();
  if (pid == 0) {
    // The group is changed first, because once the uid is dropped the process may no longer change
    // its group.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
      ::_exit(2);
    }
    std::string answer = send_raw(std::string(frame->begin(), frame->end()));
    ::_exit(answer.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's launch was acknowledged";
  // Closed again: a launch trusts only a folder that nobody else can write to.
  ASSERT_EQ(::chmod(folder_.c_str(), 0700), 0);
  // With the folder back at 0700, the owner's peer must get through, and it must be the only
  // launch the inbox ever held.
  EXPECT_EQ(run_peer({"/bin/x", "do dono"}, "/"), 0);
  ASSERT_TRUE(inbox.wait_for(1));
  std::lock_guard lock(inbox.mutex);
  ASSERT_EQ(inbox.launches.size(), 1u);
  EXPECT_EQ(inbox.launches[0].args.back(), "do dono");
}

// Two claims race in one process. Exactly one must become first and the other must forward to it.
// The claims vector keeps the winner's listener alive until wait_for has seen the forwarded
// launch.
TEST_F(SingleInstanceTest, TwoSimultaneousLaunchesMakeOneFirst) {
  Inbox inbox;
  std::vector<platform::Result<platform::SingleInstanceClaim>> claims;
  std::mutex claims_mutex;
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    threads.emplace_back([&, i] {
      auto claim = platform::claim_single_instance(options(), {{"/bin/x", std::to_string(i)}, "/"}, inbox.receiver());
      std::lock_guard lock(claims_mutex);
      claims.push_back(std::move(claim));
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  int first = 0, forwarded = 0;
  for (auto& claim : claims) {
    ASSERT_TRUE(claim.has_value()) << claim.error();
    first += std::holds_alternative<platform::FirstInstance>(*claim);
    forwarded += std::holds_alternative<platform::LaunchForwarded>(*claim);
  }
  EXPECT_EQ(first, 1);
  EXPECT_EQ(forwarded, 1);
  EXPECT_TRUE(inbox.wait_for(1));
}

TEST_F(SingleInstanceTest, ListenerRemovesItsSocketWhenItEnds) {
  Inbox inbox;
  std::string path;
  {
    auto listener = become_first(inbox);
    ASSERT_TRUE(listener);
    path = listener->socket_path();
    ASSERT_TRUE(fs::exists(path));
  }
  EXPECT_FALSE(fs::exists(path));
  // The next launch is a first one again.
  EXPECT_EQ(run_peer({"/bin/x"}, "/"), kPeerBecameFirst);
}

TEST(SingleInstanceFrame, RoundTripAndLimits) {
  // The round trip must keep an empty argument and bytes that are not valid UTF-8.
  LaunchMessage launch{{"/usr/bin/vorlix-quandor", "", "vorlix-quandor://x", std::string("\xff\xfe", 2)}, "/home/u"};
  auto frame = platform::encode_launch_frame(launch);
  ASSERT_TRUE(frame.has_value());
  auto decoded = platform::decode_launch_frame(std::span(*frame).subspan(4));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(*decoded, launch);

  // The limits are inclusive: exactly MAX_LAUNCH_ARGS arguments encode, one more does not. A
  // single argument of MAX_LAUNCH_FRAME_BYTES fails because the frame adds its own bytes. An
  // argument with an embedded NUL is refused.
  EXPECT_FALSE(platform::encode_launch_frame({std::vector<std::string>(platform::MAX_LAUNCH_ARGS + 1, "a"), "/"}));
  EXPECT_FALSE(platform::encode_launch_frame({{std::string(platform::MAX_LAUNCH_FRAME_BYTES, 'a')}, "/"}));
  EXPECT_FALSE(platform::encode_launch_frame({{std::string("a\0b", 3)}, "/"}));
  EXPECT_TRUE(platform::encode_launch_frame({std::vector<std::string>(platform::MAX_LAUNCH_ARGS, "a"), "/"}));
}

TEST(SingleInstanceFolder, FallbackFolderIsUsersOnly) {
  // An empty folder in the options lets single_instance_folder choose the place itself. The test
  // checks only that it is a directory owned by this user.
  auto folder = platform::single_instance_folder({kIdentifier, "", 1000});
  ASSERT_TRUE(folder.has_value()) << folder.error();
  struct stat st {};
  ASSERT_EQ(::stat(folder->c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::getuid());
}

TEST(SingleInstanceClaimCheck, RefusesIdentifiersThatAreNotPlainNames) {
  for (const char* id : {"", "../x", "a/b", ".hidden"}) {
    // Refuses an empty name, names with a slash or "..", and a leading dot. The empty receiver is
    // never needed because the claim fails first.
    EXPECT_FALSE(platform::claim_single_instance({id, "/tmp", 1000}, {{"/bin/x"}, "/"}, {})) << id;
  }
}

// ---- Places and peers of another user -------------------------------------

constexpr uid_t kNobody = 65534;

// A folder of its own for each test, removed afterwards.
std::string make_temp_folder() {
  // Gives an empty string when mkdtemp fails; every caller asserts it is not empty.
  char templ[] = "/tmp/si-place-XXXXXX";
  return ::mkdtemp(templ) != nullptr ? std::string(templ) : std::string();
}

// Sets an environment variable for one scope (tests run one at a time).
class ScopedEnv {
 public:
  // Remembers whether the variable was set at all, not just its text, so the destructor can
  // restore an empty value or unset an absent one. name_ keeps the pointer it was given, so the
  // name must outlive the object.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A process of user 'nobody' that holds a socket or a lock in a folder; it
// reports through a pipe how many bytes reached it.
class OtherUser {
 public:
  enum class Holds { listener, lock };

  // The child sends "R" on the ready pipe once its socket listens or its lock is held, and later
  // writes its result on the report pipe. The parent closes its copies of the write ends so that a
  // child that dies early gives EOF instead of a hang. If a pipe cannot be made, ready() stays
  // false.
  OtherUser(Holds what, const std::string& path) {
    int ready[2];
    int report[2];
    if (::pipe(ready) != 0 || ::pipe(report) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(report[0]);
      ::_exit(child(what, path, ready[1], report[1]));
    }
    ::close(ready[1]);
    ::close(report[1]);
    char byte = 0;
    ready_ = ::read(ready[0], &byte, 1) == 1 && byte == 'R';
    ::close(ready[0]);
    report_ = report[0];
  }
  // The child pauses forever once done, so it is killed and then reaped.
  ~OtherUser() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (report_ >= 0) {
      ::close(report_);
    }
  }
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;

  [[nodiscard]] bool ready() const { return ready_; }
  // What the listener received, once it has finished with one connection or
  // waited 3 s for one: "none" or "<n> bytes".
  std::string received() {
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = ::read(report_, buffer, sizeof buffer)) > 0;) {
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

 private:
  // Bound (or locked) as root, so that it may sit in a folder of root's; the
  // kernel takes the listener's credentials at listen(), after the switch.
  static int child(Holds what, const std::string& path, int ready, int report) {
    // Return values 2 to 4 become the child's exit status and mark which step failed.
    int fd = -1;
    if (what == Holds::listener) {
      fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strcpy(address.sun_path, path.c_str());
      ::unlink(path.c_str());
      // The socket is opened to everyone so that other users' connections are refused only by a
      // check made after connecting.
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::chmod(path.c_str(), 0777) != 0) {
        return 2;
      }
    } else {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) {
        return 2;
      }
    }
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      return 3;
    }
    // The lock is taken before the switch to uid 65534 and is held until the process is killed.
    if (what == Holds::lock) {
      (void)::write(ready, "R", 1);
      for (;;) {
        ::pause();
      }
    }
    if (::listen(fd, 4) != 0) {
      return 4;
    }
    (void)::write(ready, "R", 1);
    pollfd waiting{fd, POLLIN, 0};
    std::string text = "none";
    // "none" means no connection came within 3 s.
    if (::poll(&waiting, 1, 3000) == 1) {
      int conn = ::accept(fd, nullptr, nullptr);
      // The one-second receive timeout ends the loop when a client stays connected without
      // closing. "0 bytes" means a connection was made but nothing was sent.
      timeval tv{1, 0};
      ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::size_t total = 0;
      char buffer[4096];
      for (ssize_t n; (n = ::recv(conn, buffer, sizeof buffer, 0)) > 0;) {
        total += static_cast<std::size_t>(n);
      }
      text = std::to_string(total) + " bytes";
    }
    (void)::write(report, text.data(), text.size());
    ::close(report);
    for (;;) {
      ::pause();
    }
  }

  pid_t pid_ = -1;
  int report_ = -1;
  bool ready_ = false;
};

// One row of RuntimeFolder. mode is applied to the real folder, link points XDG_RUNTIME_DIR at it
// by way of a symlink, other_owner gives it to uid 65534, and runtime_used says whether it must be
// chosen.
struct FolderCase {
  const char* name;
  mode_t mode;
  bool link;
  bool other_owner;
  bool runtime_used;
};

// Lets gtest print a row by its name.
void PrintTo(const FolderCase& row, std::ostream* out) { *out << row.name; }

class RuntimeFolder : public testing::TestWithParam<FolderCase> {};

// The runtime folder is used only when it is ours and nobody else may write
// into it; otherwise the user-only folder under the temporary directory.
TEST_P(RuntimeFolder, IsUsedOnlyWhenItIsTheUsersAlone) {
  // The expected fallback is TMPDIR + "/webshell-<uid>", for uid 1000 that is temp +
  // "/webshell-1000". chmod follows mkdir because the umask can strip bits from mkdir's mode.
  const FolderCase& row = GetParam();
  if (row.other_owner && ::getuid() != 0) {
    GTEST_SKIP() << "needs root to give a folder to another user";
  }
  const std::string place = make_temp_folder();
  ASSERT_FALSE(place.empty());
  const std::string real = place + "/run";
  const std::string temp = place + "/tmp";
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(real.c_str(), row.mode), 0);
  if (row.other_owner) {
    ASSERT_EQ(::chown(real.c_str(), kNobody, kNobody), 0);
  }
  std::string runtime = real;
  if (row.link) {
    runtime = place + "/link";
    ASSERT_EQ(::symlink(real.c_str(), runtime.c_str()), 0);
  }
  {
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime);
    ScopedEnv tmp("TMPDIR", temp);
    auto folder = platform::single_instance_folder({kIdentifier, "", 1000});
    ASSERT_TRUE(folder.has_value()) << folder.error();
    EXPECT_EQ(*folder, row.runtime_used ? runtime : temp + "/webshell-" + std::to_string(::getuid()));
  }
  fs::remove_all(place);
}

// A folder readable by others (0755) is still used. One writable by group or world is refused even
// with the sticky bit, as is a symlink even to a 0700 folder of ours, and a folder owned by
// another user.
INSTANTIATE_TEST_SUITE_P(Places, RuntimeFolder,
                         testing::Values(FolderCase{"users_own", 0700, false, false, true},
                                         FolderCase{"readable_by_others", 0755, false, false, true},
                                         FolderCase{"group_writable", 0770, false, false, false},
                                         FolderCase{"world_writable", 0777, false, false, false},
                                         FolderCase{"world_writable_sticky", 01777, false, false, false},
                                         FolderCase{"a_link_to_the_users_own", 0700, true, false, false},
                                         FolderCase{"another_users", 0700, false, true, false}),
                         [](const testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// The fallback is checked the same way: one that someone else made or opened
// up is refused with a clear error, never used.
TEST(SingleInstanceFolder, AnUnsafeFallbackIsRefused) {
  const std::string place = make_temp_folder();
  ASSERT_FALSE(place.empty());
  const std::string fallback = place + "/webshell-" + std::to_string(::getuid());
  // A relative XDG_RUNTIME_DIR is not used, so every step here exercises the fallback.
  ScopedEnv xdg("XDG_RUNTIME_DIR", "relative/run");
  ScopedEnv tmp("TMPDIR", place);

  ASSERT_EQ(::mkdir(fallback.c_str(), 0777), 0);
  // The fallback path is then tried in three states. At 0777 it is refused with an error naming
  // it. As a symlink it is refused with an error mentioning a link. When absent it is created at
  // 0700.
  ASSERT_EQ(::chmod(fallback.c_str(), 0777), 0);
  auto open_folder = platform::single_instance_folder({kIdentifier, "", 1000});
  ASSERT_FALSE(open_folder.has_value());
  EXPECT_NE(open_folder.error().find(fallback), std::string::npos) << open_folder.error();

  ASSERT_EQ(::rmdir(fallback.c_str()), 0);
  ASSERT_EQ(::mkdir((place + "/elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((place + "/elsewhere").c_str(), fallback.c_str()), 0);
  auto linked = platform::single_instance_folder({kIdentifier, "", 1000});
  ASSERT_FALSE(linked.has_value());
  EXPECT_NE(linked.error().find("link"), std::string::npos) << linked.error();

  ASSERT_EQ(::unlink(fallback.c_str()), 0);
  auto made = platform::single_instance_folder({kIdentifier, "", 1000});
  ASSERT_TRUE(made.has_value()) << made.error();
  struct stat st {};
  // lstat checks the path itself, so a link at that place would not pass as its target.
  ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  fs::remove_all(place);
}

// Another user listening on the socket's name in a world-writable runtime
// folder: that folder is not used, the launch becomes first in the fallback,
// and the other user's process hears nothing.
TEST(SingleInstanceOtherUser, AWorldWritableRuntimeFolderWithAnotherUsersListenerIsNotUsed) {
  // Root only, so the expected fallback is "webshell-0". other.received() blocks up to the child's
  // 3 s wait; "none" shows the claim never even connected to the other user's socket.
  if (::getuid() != 0) {
    GTEST_SKIP() << "needs root to act as another user";
  }
  const std::string place = make_temp_folder();
  ASSERT_FALSE(place.empty());
  const std::string runtime = place + "/run";
  const std::string temp = place + "/tmp";
  ASSERT_EQ(::mkdir(runtime.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(runtime.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(temp.c_str(), 0700), 0);
  OtherUser other(OtherUser::Holds::listener, runtime + "/" + kIdentifier + ".sock");
  ASSERT_TRUE(other.ready());
  {
    ScopedEnv xdg("XDG_RUNTIME_DIR", runtime);
    ScopedEnv tmp("TMPDIR", temp);
    Inbox inbox;
    auto claim = platform::claim_single_instance({kIdentifier, "", 2000},
                                                 {{"/usr/bin/vorlix-quandor", "vorlix-quandor:?ir=/app/segredo"}, "/"},
                                                 inbox.receiver());
    ASSERT_TRUE(claim.has_value()) << claim.error();
    ASSERT_TRUE(std::holds_alternative<platform::FirstInstance>(*claim));
    EXPECT_EQ(std::get<platform::FirstInstance>(*claim).listener->socket_path(),
              temp + "/webshell-0/" + kIdentifier + ".sock");
  }
  EXPECT_EQ(other.received(), "none");
  fs::remove_all(place);
}

// Even in a folder of ours, a listener of another user gets nothing: the
// launch checks who listens before it sends a byte.
TEST_F(SingleInstanceTest, AListenerOfAnotherUserGetsNothing) {
  // The socket is bound as root inside folder_ and then listened on as uid 65534. The claim must
  // fail with an error naming that uid, and "0 bytes" shows it connected only to check who listens
  // and sent nothing.
  if (::getuid() != 0) {
    GTEST_SKIP() << "needs root to act as another user";
  }
  OtherUser other(OtherUser::Holds::listener, folder_ + "/" + kIdentifier + ".sock");
  ASSERT_TRUE(other.ready());
  auto claim = platform::claim_single_instance(
      options(), {{"/usr/bin/vorlix-quandor", "vorlix-quandor:?ir=/app/segredo"}, "/"}, [](LaunchMessage) {});
  ASSERT_FALSE(claim.has_value()) << "the launch went to another user's process";
  EXPECT_NE(claim.error().find("another user (uid 65534)"), std::string::npos) << claim.error();
  EXPECT_EQ(other.received(), "0 bytes");
}

// A lock that another user's process holds for ever: the launch waits only
// up to its time limit, then the socket decides (nobody listens: it becomes
// first), and a later launch still reaches it past the held lock.
TEST_F(SingleInstanceTest, ALockHeldByAnotherUserIsWaitedForOnlyUpToItsLimit) {
  if (::getuid() != 0) {
    GTEST_SKIP() << "needs root to act as another user";
  }
  OtherUser other(OtherUser::Holds::lock, folder_ + "/" + kIdentifier + ".lock");
  ASSERT_TRUE(other.ready());
  platform::SingleInstanceOptions limited = options();
  // Shortened so that each claim gives up on the held lock quickly. The first then finds no socket
  // and becomes first, and the second forwards to it.
  limited.lock_timeout_ms = 300;
  Inbox inbox;
  auto first = platform::claim_single_instance(limited, {{"/bin/x", "primeiro"}, "/"}, inbox.receiver());
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(std::holds_alternative<platform::FirstInstance>(*first));
  auto second = platform::claim_single_instance(limited, {{"/bin/x", "segundo"}, "/"}, [](LaunchMessage) {});
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(std::holds_alternative<platform::LaunchForwarded>(*second));
  ASSERT_TRUE(inbox.wait_for(1));
  std::lock_guard lock(inbox.mutex);
  EXPECT_EQ(inbox.launches.front().args.back(), "segundo");
}

}  // namespace
