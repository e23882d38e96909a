#pragma once
// A private print spooler for one test: tests/support/cups/cups_harness.py
// started in the background, the client tools pointed at it through the
// environment, and the bytes its printers received.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace quandor::testing {

struct SpoolerSetup {
  std::vector<std::string> printers = {};
  std::optional<std::string> default_printer = std::nullopt;
  std::vector<std::string> rejecting = {};
};

class PrivateSpooler {
 public:
  PrivateSpooler(const std::filesystem::path& work, const SpoolerSetup& setup) : work_(work) {
    std::filesystem::create_directories(work_);
    std::vector<std::string> args = {"python3", QUANDOR_CUPS_HARNESS,          "serve",
                                     "--dir",   (work_ / "captures").string(), "--until-stdin-closes"};
    for (const auto& name : setup.printers) {
      args.insert(args.end(), {"--printer", name});
    }
    if (setup.default_printer) {
      args.insert(args.end(), {"--default", *setup.default_printer});
    }
    for (const auto& name : setup.rejecting) {
      args.insert(args.end(), {"--reject", name});
    }
    start(args);
  }

  ~PrivateSpooler() { stop(); }
  PrivateSpooler(const PrivateSpooler&) = delete;
  PrivateSpooler& operator=(const PrivateSpooler&) = delete;

  [[nodiscard]] bool ready() const { return info_.contains("cups_server"); }
  [[nodiscard]] std::string problem() const { return info_.dump() + " " + read(work_ / "harness.err"); }
  [[nodiscard]] std::string socket() const { return info_.value("cups_server", ""); }
  [[nodiscard]] int cupsd_pid() const { return info_.value("cupsd_pid", 0); }

  // The client tools' view: this spooler, the C locale, no default chosen by
  // the environment.
  void point_tools_here() const {
    ::setenv("CUPS_SERVER", socket().c_str(), 1);
    ::setenv("LC_ALL", "C", 1);
    ::unsetenv("LPDEST");
    ::unsetenv("PRINTER");
  }

  // What the printer has received once `size` bytes are there (or the wait ends).
  [[nodiscard]] std::string received(const std::string& printer, std::size_t size,
                                     std::chrono::seconds wait = std::chrono::seconds(120)) const {
    const std::filesystem::path file = info_["captures"].value(printer, "");
    auto deadline = std::chrono::steady_clock::now() + wait;
    std::string bytes;
    while (std::chrono::steady_clock::now() < deadline) {
      bytes = read(file);
      if (bytes.size() >= size) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return bytes;
  }

  // Stops the spooler (its socket stays named in the environment).
  void stop() {
    if (pid_ <= 0) {
      return;
    }
    if (stdin_fd_ >= 0) {
      ::close(stdin_fd_);
      stdin_fd_ = -1;
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }

 private:
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void start(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    const std::string out = (work_ / "harness.out").string(), err = (work_ / "harness.err").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& a : args) {
      argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    stdin_fd_ = fds[1];
    // A guard against a hang: on a loaded machine the spooler and its queues
    // may take more than a minute to come up.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      std::string text = read(out);
      if (auto end = text.find('\n'); end != std::string::npos) {
        info_ = nlohmann::json::parse(text.substr(0, end), nullptr, false);
        return;
      }
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  std::filesystem::path work_;
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  nlohmann::json info_ = nlohmann::json::object();
};

}  // namespace quandor::testing
