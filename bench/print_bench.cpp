// The printer commands against the spooler's tools run directly, side by side:
//   print_bench PRINTER ROUNDS [CAPTURE_FILE]
// with the client tools pointed at a spooler (CUPS_SERVER). Prints
//   print_ratio R / printers_ratio R / print_ours S / print_peer S / ...
// the median of the rounds' ratios (ours over the peer's time), their
// quartiles (print_ratio_q1 / _q3 ...) and the median seconds; each round
// alternates which one goes first.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "commands/command_handler.hpp"
#include "platform/base64.hpp"
#include "platform/fake/fake_shell.hpp"
#include "platform/process.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_of(const std::function<void()>& run) {
  auto begin = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A tool run the plain way: posix_spawnp, stdin from a file or the null
// device, stdout into a pipe read to the end, waited for.
std::string run_directly(const std::vector<std::string>& args, const char* input_file) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input_file, O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror("posix_spawnp");
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      break;
    }
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", args[0].c_str());
    std::exit(1);
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: print_bench PRINTER ROUNDS [CAPTURE_FILE]\n");
    return 2;
  }
  platform::ignore_broken_pipe_signal();
  const std::string printer = argv[1];
  const int rounds = std::max(1, std::atoi(argv[2]));
  // Where the printer's bytes arrive (the private spooler's capture), if known.
  const std::filesystem::path capture = argc > 3 ? argv[3] : "";

  std::string data(2'097'152, '\0');
  std::mt19937_64 gen(7);
  for (auto& b : data) {
    b = static_cast<char>(gen() & 0xff);
  }
  // In the caller's temporary folder (run-print gives its own work folder).
  std::string file_path = (std::filesystem::temp_directory_path() / "quandor-print-bench-XXXXXX").string();
  char* file_name = file_path.data();
  int fd = ::mkstemp(file_name);
  if (fd < 0 || ::write(fd, data.data(), data.size()) != static_cast<ssize_t>(data.size())) {
    std::perror("bench data");
    return 1;
  }
  ::close(fd);
  const std::string encoded = platform::base64_encode(data);

  auto shell = platform::fake::FakeShell::create();
  // The call as the bridge hands it over is made before the clock starts:
  // what is timed is the command, from the handler to the answer.
  auto timed_command = [&](const std::string& name, nlohmann::json args, const nlohmann::json& expected) {
    auto reply = std::make_shared<std::optional<platform::CommandReply>>();
    platform::CommandRequest request{
        .name = name,
        .args = std::move(args),
        .app = shell->app(),
        .window_label = "main",
        .webview_label = "main",
        .reply = platform::ReplyChannel([reply](platform::CommandReply r) { *reply = std::move(r); })};
    auto begin = Clock::now();
    quandor::handle_command(std::move(request));
    shell->run_pending_tasks();
    double took = std::chrono::duration<double>(Clock::now() - begin).count();
    if (!reply->has_value() || !(*reply)->has_value() || (!expected.is_null() && (*reply)->value() != expected)) {
      std::fprintf(stderr, "%s failed: %s\n", name.c_str(),
                   reply->has_value() && !(*reply)->has_value() ? (*reply)->error().c_str() : "wrong answer");
      std::exit(1);
    }
    return took;
  };

  auto ours_print = [&] {
    return timed_command("imprimir_termica", {{"impressora", printer}, {"dados", encoded}},
                         nlohmann::json(data.size()));
  };
  auto peer_print = [&] {
    return seconds_of([&] { (void)run_directly({"lp", "-d", printer, "-o", "raw", "-t", "Vorlix"}, file_name); });
  };
  auto ours_list = [&] { return timed_command("impressoras", nlohmann::json::object(), nullptr); };
  auto peer_list = [&] {
    return seconds_of([&] {
      (void)run_directly({"lpstat", "-e"}, "/dev/null");
      (void)run_directly({"lpstat", "-d"}, "/dev/null");
    });
  };

  // The spooler goes on with a job (hands it to the printer) after lp has
  // ended; the next measurement waits until the printer has it all, so that
  // neither side pays for the other's job.
  std::error_code no_capture_yet;
  std::uintmax_t captured = capture.empty() ? 0 : std::filesystem::file_size(capture, no_capture_yet);
  if (no_capture_yet) {
    captured = 0;
  }
  auto settle = [&] {
    if (capture.empty()) {
      return;
    }
    captured += data.size();
    auto deadline = Clock::now() + std::chrono::seconds(60);
    std::error_code ignored;
    while (std::filesystem::file_size(capture, ignored) < captured && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  auto measure = [&](auto& run, std::vector<double>& into, bool prints) {
    into.push_back(run());
    if (prints) {
      settle();
    }
  };

  std::vector<double> print_ours, print_peer, list_ours, list_peer;
  (void)ours_list(), (void)peer_list();  // warm up
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      measure(ours_list, list_ours, false), measure(peer_list, list_peer, false);
    } else {
      measure(peer_list, list_peer, false), measure(ours_list, list_ours, false);
    }
  }
  measure(ours_print, print_ours, true), measure(peer_print, print_peer, true);  // warm up
  print_ours.clear(), print_peer.clear();
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      measure(ours_print, print_ours, true), measure(peer_print, print_peer, true);
    } else {
      measure(peer_print, print_peer, true), measure(ours_print, print_ours, true);
    }
  }
  ::unlink(file_name);
  auto ratios = [](const std::vector<double>& ours, const std::vector<double>& peer) {
    std::vector<double> r;
    for (std::size_t i = 0; i < ours.size(); ++i) {
      r.push_back(ours[i] / peer[i]);
    }
    std::sort(r.begin(), r.end());
    return r;
  };
  const std::vector<double> print_ratios = ratios(print_ours, print_peer);
  const std::vector<double> printers_ratios = ratios(list_ours, list_peer);
  // The median of the rounds' ratios, and the middle half of them (quartiles).
  auto at = [](const std::vector<double>& sorted, double q) {
    return sorted[static_cast<std::size_t>(q * (sorted.size() - 1))];
  };
  std::printf("print_ratio %.4f\nprinters_ratio %.4f\n", median(print_ratios), median(printers_ratios));
  std::printf("print_ratio_q1 %.4f\nprint_ratio_q3 %.4f\nprinters_ratio_q1 %.4f\nprinters_ratio_q3 %.4f\n",
              at(print_ratios, 0.25), at(print_ratios, 0.75), at(printers_ratios, 0.25), at(printers_ratios, 0.75));
  std::printf("print_ours %.6f\nprint_peer %.6f\nprinters_ours %.6f\nprinters_peer %.6f\n", median(print_ours),
              median(print_peer), median(list_ours), median(list_peer));
  return 0;
}
