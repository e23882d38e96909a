// Child programs: streams, exit statuses, broken pipes, signals, descriptors.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include "platform/children.hpp"
#include "platform/process.hpp"

namespace {

using platform::InputRunStage;
using namespace std::chrono_literals;

// Counts the entries in /proc/self/fd. The directory iterator holds one descriptor of its own
// while listing, but it does so on every call, so it cancels out when two counts are compared.
std::size_t open_descriptor_count() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Draws from a Mersenne Twister seeded with seed and keeps the low 8 bits of each draw. The same
// seed therefore gives the same bytes on every run, and any byte value, zero included, can appear.
std::string random_bytes(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (auto& b : bytes) {
    b = static_cast<char>(gen() & 0xff);
  }
  return bytes;
}

// SetUpTestSuite ignores SIGPIPE once for the whole suite. Each test then gets its own scratch
// directory, which SetUp creates and TearDown removes.
class ProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { platform::ignore_broken_pipe_signal(); }
  void SetUp() override {
    // The name joins the process id and the test name, so concurrent test binaries and separate
    // tests never share a directory. remove_all first clears whatever an aborted earlier run left
    // behind.
    dir_ = std::filesystem::temp_directory_path() / ("quandor-process-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

// name becomes the test's suffix, args go to sh, and output is the exact standard output expected,
// compared byte for byte.
struct CaptureRow {
  std::string name;
  std::vector<std::string> args;  // for sh
  std::string output;
};

class CaptureStreams : public ::testing::TestWithParam<CaptureRow> {};

TEST_P(CaptureStreams, GivesStandardOutputOnly) {
  auto out = platform::run_program_capture("sh", GetParam().args);
  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(*out, GetParam().output);
}

// The rows check that a NUL byte and high bytes survive, and that standard input and standard
// error are /dev/null. A nonzero exit still yields the output. "sh" fills $0, so the later
// arguments reach printf with no splitting or expansion. The child holds descriptors 0, 1 and 2
// and no others.
INSTANTIATE_TEST_SUITE_P(
    Rows, CaptureStreams,
    ::testing::Values(CaptureRow{"binary_bytes", {"-c", "printf 'a\\000b\\377'"}, std::string("a\0b\xff", 4)},
                      CaptureRow{"input_and_error_are_null",
                                 {"-c", "readlink /proc/$$/fd/0 /proc/$$/fd/2"},
                                 "/dev/null\n/dev/null\n"},
                      CaptureRow{"error_output_dropped", {"-c", "echo lost >&2; echo kept"}, "kept\n"},
                      CaptureRow{"failing_status_keeps_output", {"-c", "echo partial; exit 7"}, "partial\n"},
                      CaptureRow{"arguments_reach_unsplit",
                                 {"-c", "printf '[%s]' \"$@\"", "sh", "a b", "'q'", "$HOME"},
                                 "[a b]['q'][$HOME]"},
                      CaptureRow{"only_standard_descriptors", {"-c", "ls /proc/$$/fd"}, "0\n1\n2\n"}),
    [](const auto& info) { return info.param.name; });

// All three entry points report an unstartable program with the ENOENT message text.
// run_program_with_input also tags it with the start stage, so callers can tell it from a write
// failure or a timeout.
TEST_F(ProcessTest, MissingProgramIsAStartError) {
  auto out = platform::run_program_capture("quandor-no-such-program", {});
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), "No such file or directory");

  auto fed = platform::run_program_with_input("quandor-no-such-program", {}, "x");
  ASSERT_FALSE(fed.has_value());
  EXPECT_EQ(fed.error().stage, InputRunStage::start);
  EXPECT_EQ(fed.error().message, "No such file or directory");

  auto started = platform::start_program("quandor-no-such-program", {});
  ASSERT_FALSE(started.has_value());
  EXPECT_EQ(started.error(), "No such file or directory");
}

TEST_F(ProcessTest, InputRoundTripsThroughErrorOutputWithoutDeadlock) {
  // The child echoes its input on standard error as it reads, far more than a
  // pipe holds, so writing and reading must go on together.
  const std::string data = random_bytes(4 * 1024 * 1024 + 3, 1);
  // Four mebibytes and three bytes is far more than a pipe buffers, so a writer that only read
  // after finishing its writes would block forever.
  auto run = platform::run_program_with_input("sh", {"-c", "cat >&2"}, data);
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_TRUE(run->exited);
  EXPECT_EQ(run->exit_status, 0);
  // The size is compared on its own so a short read shows plainly. The content check uses
  // EXPECT_TRUE so a failure does not print megabytes of bytes.
  EXPECT_EQ(run->error_output.size(), data.size());
  EXPECT_TRUE(run->error_output == data);
}

TEST_F(ProcessTest, StatusAndStreamsOfAFedProgram) {
  // The child records where its standard output points before it reads anything, then drains its
  // input. The expectation shows that standard output is /dev/null, standard error is captured
  // with its spaces intact, and exit 3 comes back as an ordinary exit with status 3.
  auto run = platform::run_program_with_input(
      "sh", {"-c", "out=$(readlink /proc/$$/fd/1); cat > /dev/null; echo \"$out\" >&2; printf ' no \\n' >&2; exit 3"},
      "abc");
  ASSERT_TRUE(run.has_value()) << run.error().message;
  EXPECT_TRUE(run->exited);
  EXPECT_EQ(run->exit_status, 3);
  EXPECT_EQ(run->error_output, "/dev/null\n no \n");

  // A child ended by a signal is still a successful run: exited is false and exit_status is -1.
  auto killed = platform::run_program_with_input("sh", {"-c", "kill -9 $$"}, "");
  ASSERT_TRUE(killed.has_value()) << killed.error().message;
  EXPECT_FALSE(killed->exited);
  EXPECT_EQ(killed->exit_status, -1);
}

TEST_F(ProcessTest, ChildThatEndsEarlyGivesBrokenPipeNotTheEndOfUs) {
  const std::string data(1024 * 1024, 'x');
  // With SIGPIPE ignored, as the program does at start-up, and with the
  // default disposition that would end the process.
  for (auto disposition : {SIG_IGN, SIG_DFL}) {
    // The child exits without reading, and one mebibyte cannot fit in the pipe, so the write fails
    // with EPIPE. Under SIG_DFL, passing this shows the writer keeps the signal from ending the
    // test binary. The old disposition is restored so later tests keep SIG_IGN.
    auto old = std::signal(SIGPIPE, disposition);
    for (int round = 0; round < 3; ++round) {
      auto run = platform::run_program_with_input("sh", {"-c", "echo gone >&2; exit 1"}, data);
      ASSERT_FALSE(run.has_value());
      EXPECT_EQ(run.error().stage, InputRunStage::write);
      EXPECT_EQ(run.error().message, "Broken pipe");
    }
    std::signal(SIGPIPE, old);
  }
}

TEST_F(ProcessTest, ChildStartsWithOrdinaryBrokenPipeHandling) {
  // We ignore SIGPIPE; our children must not inherit that.
  auto out = platform::run_program_capture("sh", {"-c", "grep SigIgn /proc/$$/status"});
  ASSERT_TRUE(out.has_value()) << out.error();
  // The SigIgn line holds a hex mask in which bit n-1 is set when signal n is ignored. The text
  // after the colon is parsed in base 16. For SIGPIPE, signal 13, the bit tested is 0x1000.
  auto mask = std::stoull(out->substr(out->find(':') + 1), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << *out;
}

TEST_F(ProcessTest, IdleLimitKillsAProgramThatNeitherReadsNorEnds) {
  const std::string data(1024 * 1024, 'x');
  auto begin = std::chrono::steady_clock::now();
  // The child writes its pid and then execs sleep, so the recorded pid is the sleeping process
  // itself. It reads none of the mebibyte, so input stops making progress.
  auto run = platform::run_program_with_input(
      "sh", {"-c", "echo $$ > '" + (dir_ / "pid").string() + "'; exec sleep 30"}, data, {.idle_limit = 300ms});
  auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error().stage, InputRunStage::timed_out);
  // Ten seconds is far below the sleep of 30, so a pass means the idle limit ended the run, not
  // the child.
  EXPECT_LT(took, 10s);
  std::ifstream pid_file(dir_ / "pid");
  pid_t pid = 0;
  pid_file >> pid;
  ASSERT_GT(pid, 0);
  // kill(pid, 0) fails once the process has been killed and reaped. A zombie would still answer.
  EXPECT_NE(::kill(pid, 0), 0) << "the program was left behind";

  // Reads everything, then never ends: the wait is limited too.
  auto stuck =
      platform::run_program_with_input("sh", {"-c", "cat > /dev/null; exec sleep 30"}, "abc", {.idle_limit = 300ms});
  ASSERT_FALSE(stuck.has_value());
  EXPECT_EQ(stuck.error().stage, InputRunStage::timed_out);

  // A program that keeps taking input slowly is not idle, even when the whole
  // run lasts far longer than the limit.
  const std::string more(120000, 'z');
  // Each pause of 0.7 s is under the 1.5 s limit, and each head takes 40000 bytes, so input keeps
  // moving. The whole run lasts past 2.1 s, which shows the limit measures time without progress,
  // not total time.
  auto slow = platform::run_program_with_input(
      "sh",
      {"-c", "sleep 0.7; head -c 40000 >/dev/null; sleep 0.7; head -c 40000 >/dev/null; sleep 0.7; cat >/dev/null"},
      more, {.idle_limit = 1500ms});
  ASSERT_TRUE(slow.has_value()) << slow.error().message;
  EXPECT_EQ(slow->exit_status, 0);
}

void on_signal(int) {}

TEST_F(ProcessTest, SignalsDuringWaitsWritesAndReadsAreRetried) {
  struct sigaction action {};
  // The handler does nothing. Without SA_RESTART, an interrupted read, write or wait fails with
  // EINTR instead of resuming, so any call in the run functions that did not retry would make
  // these runs fail.
  action.sa_handler = on_signal;  // no SA_RESTART: every blocking call sees EINTR
  sigemptyset(&action.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(::sigaction(SIGUSR1, &action, &old), 0);

  std::atomic<bool> done{false};
  pthread_t target = ::pthread_self();
  // Sends SIGUSR1 to the test thread every 200 µs, so every blocking call in both runs below is
  // interrupted many times.
  std::thread pester([&] {
    while (!done.load()) {
      ::pthread_kill(target, SIGUSR1);
      std::this_thread::sleep_for(200us);
    }
  });
  auto out = platform::run_program_capture("sh", {"-c", "sleep 0.3; echo done"});
  const std::string data = random_bytes(2 * 1024 * 1024, 2);
  // The sleeps around cat keep the child alive both before and after the data flows, so the start,
  // the copying and the final wait are all interrupted.
  auto fed = platform::run_program_with_input("sh", {"-c", "sleep 0.2; cat >&2; sleep 0.2"}, data);
  done = true;
  // The thread is joined before the old action comes back, because SIGUSR1 arriving under its
  // default disposition would end the process.
  pester.join();
  ::sigaction(SIGUSR1, &old, nullptr);

  ASSERT_TRUE(out.has_value()) << out.error();
  EXPECT_EQ(*out, "done\n");
  ASSERT_TRUE(fed.has_value()) << fed.error().message;
  EXPECT_TRUE(fed->error_output == data);
}

TEST_F(ProcessTest, NoDescriptorOutlivesARunAndNoneReachesTheChild) {
  // A descriptor opened without close-on-exec by someone else.
  int stray = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(stray, 0);
  auto listed = platform::run_program_capture("sh", {"-c", "ls /proc/$$/fd"});
  ASSERT_TRUE(listed.has_value());
  // The stray descriptor lacks close-on-exec, yet the child still sees only 0, 1 and 2. So the run
  // functions keep every other descriptor from the child themselves.
  EXPECT_EQ(*listed, "0\n1\n2\n");

  // The count is taken with stray already open, so stray counts on both sides of the comparison.
  const std::size_t before = open_descriptor_count();
  const std::string big(256 * 1024, 'y');
  // Every path runs 20 times: success, start failure, full input, broken pipe, idle timeout, and a
  // start with no wait. Leaking even one descriptor on any of these paths would change the count.
  for (int i = 0; i < 20; ++i) {
    (void)platform::run_program_capture("true", {});
    (void)platform::run_program_capture("quandor-no-such-program", {});
    (void)platform::run_program_with_input("sh", {"-c", "cat >/dev/null"}, big);
    (void)platform::run_program_with_input("true", {}, big);  // broken pipe
    (void)platform::run_program_with_input("sleep", {"5"}, big, {.idle_limit = 20ms});
    (void)platform::start_program("true", {});
  }
  EXPECT_EQ(open_descriptor_count(), before);
  ::close(stray);
}

// Alive and no zombie: a zombie still answers kill(pid, 0), so its state is read too.
bool still_running(pid_t pid) {
  if (::kill(pid, 0) != 0) {
    return false;
  }
  // In /proc/<pid>/stat the process name sits in parentheses and may itself contain ')'. rfind
  // finds the true end, and the state letter comes two characters later, after a space.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  const std::size_t name_end = stat.rfind(')');
  // A missing or short stat file fails the bounds check and counts as not running, as does the
  // zombie state 'Z'.
  return name_end != std::string::npos && name_end + 2 < stat.size() && stat[name_end + 2] != 'Z';
}

TEST_F(ProcessTest, StartedProgramIsNeitherWaitedForNorLeftAZombie) {
  const auto pid_file = dir_ / "pid";
  const auto go = dir_ / "go";
  // The program runs until the test lets it end (half a minute at most):
  // still running once start_program has returned, nothing waited for it.
  auto started =
      platform::start_program("sh", {"-c", "echo $$ > '" + pid_file.string() + "'; i=0; while [ ! -e '" + go.string() +
                                               "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i + 1)); done; exit 3"});
  ASSERT_TRUE(started.has_value()) << started.error();

  pid_t pid = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (pid == 0 && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(pid_file);
    // The pid file may not exist yet or may be half written. A failed read resets pid to 0 so the
    // loop tries again until the deadline.
    if (!(in >> pid)) {
      pid = 0;
      std::this_thread::sleep_for(10ms);
    }
  }
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(still_running(pid)) << "start_program waited for the program";
  // Creating go lets the child exit. Nothing in the test waits for it, so seeing ESRCH afterwards
  // means start_program arranged for it to be reaped.
  std::ofstream(go) << "";
  // A reaped child is gone; a zombie would still answer kill(pid, 0).
  bool gone = false;
  while (!gone && std::chrono::steady_clock::now() < deadline) {
    // errno must be ESRCH. kill can also fail with EPERM for a process that still exists.
    gone = ::kill(pid, 0) != 0 && errno == ESRCH;
    if (!gone) {
      std::this_thread::sleep_for(10ms);
    }
  }
  EXPECT_TRUE(gone);
}

TEST_F(ProcessTest, StartedProgramInheritsOurStreams) {
  const auto out = dir_ / "out";
  // Point our standard output at a file for the duration of the start.
  int saved = ::dup(STDOUT_FILENO);
  // O_CLOEXEC keeps this descriptor itself out of the child, so only the copy placed on descriptor
  // 1 reaches it.
  int file = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(file, 0);
  // Flushing first keeps text already buffered for the real standard output from landing in the
  // file.
  std::fflush(stdout);
  ::dup2(file, STDOUT_FILENO);
  auto started = platform::start_program("sh", {"-c", "echo inherited"});
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  ::close(file);
  ASSERT_TRUE(started.has_value());
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  // The started child runs on its own, so the file is polled until it holds a line or the deadline
  // passes.
  while (text.empty() && std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(out);
    std::getline(in, text);
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(text, "inherited");
}

class OpenerTest : public ProcessTest {
 protected:
  // A stand-in opener that records its arguments, one per line.
  std::string make_stub(int status) {
    auto stub = dir_ / "opener";
    const std::string log = (dir_ / "log").string();
    // The script reads its descriptors before the loop redirects into the log, so the lines show
    // descriptors 0, 1 and 2 as the opener received them. After the arguments, one line per
    // argument, come those three targets, and then the script exits with status.
    std::ofstream(stub) << "#!/bin/sh\nfds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                        << "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << log << "'\n"
                        << "echo \"$fds\" >> '" << log << "'\nexit " << status << "\n";
    // owner_all includes the execute bit, so the script can be run directly through its #! line.
    std::filesystem::permissions(stub, std::filesystem::perms::owner_all);
    stub_ = stub.string();
    return stub_;
  }
  std::string log() {
    std::ifstream in(dir_ / "log");
    // When the opener never ran, the log does not exist and this returns an empty string. The
    // tests rely on that to show nothing started.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string stub_;
};

TEST_F(OpenerTest, ProfilesGiveTheirOwnArguments) {
  EXPECT_EQ(platform::opener_arguments(platform::LINUX_OPENER, "https://a/b"), std::vector<std::string>{"https://a/b"});
  // The macOS profile puts "--" before the target, so a target beginning with '-' is not taken as
  // an option.
  EXPECT_EQ(platform::opener_arguments(platform::MACOS_OPENER, "/x y"), (std::vector<std::string>{"--", "/x y"}));
  EXPECT_EQ(platform::SYSTEM_OPENER.program, "/usr/bin/xdg-open");
  EXPECT_EQ(platform::MACOS_OPENER.program, "/usr/bin/open");

  make_stub(0);
  // With an empty second field only the target is passed. The URL with a space arrives as one
  // argument, and all three standard streams are /dev/null.
  ASSERT_TRUE(platform::open_with_profile({stub_, ""}, "https://example.com/?a=1 2").has_value());
  EXPECT_EQ(log(), "https://example.com/?a=1 2\n/dev/null\n/dev/null\n/dev/null\n");
}

TEST_F(OpenerTest, FilePathMustExistBeforeAnythingStarts) {
  make_stub(0);
  // With "--" the target is treated as a path. It is checked before anything starts, which is why
  // the log stays empty.
  auto missing = platform::open_with_profile({stub_, "--"}, (dir_ / "nope.pkg").string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos);
  EXPECT_EQ(log(), "");

  std::ofstream(dir_ / "setup.pkg") << "x";
  ASSERT_TRUE(platform::open_with_profile({stub_, "--"}, (dir_ / "setup.pkg").string()).has_value());
  EXPECT_EQ(log(), "--\n" + (dir_ / "setup.pkg").string() + "\n/dev/null\n/dev/null\n/dev/null\n");

  EXPECT_FALSE(platform::open_with_system("/quandor/no/such/file").has_value());
}

TEST_F(OpenerTest, TargetWithANulIsRefusedWithNothingStarted) {
  make_stub(0);
  std::ofstream(dir_ / "Vorlix") << "x";  // what the cut path would name
  // The explicit length keeps the NUL inside the string; without it the constructor would stop at
  // the NUL. Cut at that byte, the path would name the file created just above.
  const std::string file = (dir_ / "Vorlix").string() + std::string("\0evil.dmg", 9);
  // The URL likewise holds a NUL within its 22 bytes. Both forms are refused before the opener
  // runs.
  for (const std::string& target : {file, std::string("https://example.com/\0x", 22)}) {
    auto opened = platform::open_with_profile({stub_, ""}, target);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "Target holds a NUL byte");
  }
  EXPECT_EQ(log(), "");
}

TEST_F(OpenerTest, UnsuccessfulOpenerIsAnError) {
  make_stub(4);
  auto opened = platform::open_with_profile({stub_, ""}, "https://example.com/");
  ASSERT_FALSE(opened.has_value());
  // A nonzero exit is an error whose message names the opener's path and its status, here 4.
  EXPECT_EQ(opened.error(), stub_ + ": terminou com o estado 4");
}

}  // namespace

namespace {

// Polls up to 6000 times at 10 ms each, about 60 s, for the file to hold a number. It returns 0 if
// none ever appears, and callers assert against that.
pid_t wait_for_pid(const std::filesystem::path& file) {
  pid_t pid = 0;
  for (int i = 0; i < 6000 && pid == 0; ++i) {
    std::ifstream in(file);
    if (!(in >> pid)) {
      pid = 0;
      std::this_thread::sleep_for(10ms);
    }
  }
  return pid;
}

// A reaped child is gone; a zombie would still answer kill(pid, 0).
bool reaped(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

TEST_F(ProcessTest, CaptureWithinATimeLimitKillsAndReapsWhatOverruns) {
  const auto begin = std::chrono::steady_clock::now();
  auto over = platform::run_program_capture(
      "sh", {"-c", "echo $$ > '" + (dir_ / "pid").string() + "'; echo early; exec sleep 30"}, {.time_limit = 300ms});
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().stage, platform::CaptureStage::timed_out);
  const pid_t pid = wait_for_pid(dir_ / "pid");
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(reaped(pid));

  // Its output closed but never ending: the wait is bounded too.
  auto stuck = platform::run_program_capture("sh", {"-c", "exec >/dev/null; exec sleep 30"}, {.time_limit = 300ms});
  ASSERT_FALSE(stuck.has_value());
  EXPECT_EQ(stuck.error().stage, platform::CaptureStage::timed_out);

  // In time: the same output as without a limit.
  auto quick = platform::run_program_capture("sh", {"-c", "echo ok; exit 4"}, {.time_limit = 10s});
  ASSERT_TRUE(quick.has_value()) << quick.error().message;
  EXPECT_EQ(*quick, "ok\n");

  // With a limit, errors are structured, carrying the stage and the message. Without one, the
  // capture returns a plain string.
  auto missing = platform::run_program_capture("quandor-no-such-program", {}, {.time_limit = 10s});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().stage, platform::CaptureStage::start);
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

TEST_F(ProcessTest, EndingARegistryKillsTheChildrenItsThreadsWaitForAndStartsNoMore) {
  // A Binding ties the runs on its thread to the registry. running() counts the children alive
  // under it, and end_all kills them.
  auto registry = platform::ChildRegistry::create();
  std::optional<platform::Result<std::string>> captured;
  std::thread waiter([&] {
    const platform::ChildRegistry::Binding binding(registry);
    captured =
        platform::run_program_capture("sh", {"-c", "echo $$ > '" + (dir_ / "pid").string() + "'; exec sleep 1000"});
  });
  const pid_t pid = wait_for_pid(dir_ / "pid");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(registry->running(), 1u);
  registry->end_all();
  waiter.join();
  // The killed capture still returns a value, not an error, so the waiting thread simply carries
  // on.
  ASSERT_TRUE(captured && captured->has_value()) << (captured ? captured->error() : "no result");
  EXPECT_TRUE(reaped(pid));
  EXPECT_EQ(registry->running(), 0u);

  // After end_all, runs on a bound thread refuse to start. start_program still does, since its
  // child is never waited on.
  const platform::ChildRegistry::Binding binding(registry);
  auto after = platform::run_program_capture("true", {});
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error(), "the program is ending");
  auto fed = platform::run_program_with_input("cat", {}, "x");
  ASSERT_FALSE(fed.has_value());
  EXPECT_EQ(fed.error().stage, InputRunStage::start);
  // What is started and never waited for is meant to outlive the program.
  EXPECT_TRUE(platform::start_program("true", {}).has_value());
}

TEST_F(ProcessTest, ChildrenLeaveTheRegistryOnceReaped) {
  auto registry = platform::ChildRegistry::create();
  const platform::ChildRegistry::Binding binding(registry);
  ASSERT_TRUE(platform::run_program_capture("true", {}).has_value());
  ASSERT_TRUE(platform::run_program_capture("sh", {"-c", "exit 3"}, {.time_limit = 10s}).has_value());
  ASSERT_TRUE(platform::run_program_with_input("sh", {"-c", "cat >/dev/null"}, "abc").has_value());
  EXPECT_FALSE(platform::run_program_with_input("sleep", {"5"}, "x", {.idle_limit = 20ms}).has_value());
  EXPECT_EQ(registry->running(), 0u);
  // The broken-pipe path leaves the child to a waiter of its own.
  EXPECT_FALSE(platform::run_program_with_input("true", {}, std::string(1 << 20, 'y')).has_value());
  for (int i = 0; i < 6000 && registry->running() != 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(registry->running(), 0u);
}

TEST_F(ProcessTest, InputFromASourceIsMadeOnlyAsTheProgramTakesIt) {
  // 64 pieces of 64 KiB, the program reading them all back on its error output.
  std::string piece;
  int asked = 0;
  const std::string data = random_bytes(64 * 65536, 3);
  // Each call to the source gives the next piece, and an empty view marks the end. The view points
  // into piece, which lives outside the lambda, so it stays valid after the call returns.
  auto all = platform::run_program_with_input("sh", {"-c", "cat >&2"}, [&]() -> std::string_view {
    if (asked == 64) {
      return {};
    }
    piece = data.substr(static_cast<std::size_t>(asked++) * 65536, 65536);
    return piece;
  });
  ASSERT_TRUE(all.has_value()) << all.error().message;
  EXPECT_TRUE(all->error_output == data);

  // A program that takes 100,000 bytes and ends: the source is asked for
  // little more than that, never for the whole input.
  asked = 0;
  auto early = platform::run_program_with_input("sh", {"-c", "head -c 100000 >/dev/null"}, [&]() -> std::string_view {
    if (asked == 64) {
      return {};
    }
    piece = data.substr(static_cast<std::size_t>(asked++) * 65536, 65536);
    return piece;
  });
  ASSERT_FALSE(early.has_value());
  EXPECT_EQ(early.error().stage, InputRunStage::write);
  // head takes 100000 bytes, under two pieces of 65536, and exits. Later writes then fail with a
  // broken pipe. Fewer than 16 calls, at most one mebibyte, shows the source is drawn only as fast
  // as the pipe accepts data.
  EXPECT_LT(asked, 16);
}

}  // namespace
