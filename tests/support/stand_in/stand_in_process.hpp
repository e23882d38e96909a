/*
 * Starts a Python HTTPS server script from the source tree for as long as one StandIn object
 * lives. The constructor first runs the script's make-certs step to completion in a new temporary
 * folder, then spawns its serve step with stdin and stdout on pipes and reads one "listening
 * <port>" line to learn the port. Tests use port, ca_file, url and resolve_entries while the
 * object exists. The destructor closes the server's stdin, waits up to about five seconds, kills
 * the server if it is still running, and deletes the folder.
 */
#pragma once
// Starts tests/support/stand_in/stand_in.py (a loopback HTTPS server with a
// test CA made for the occasion) for the life of one object.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Handed to posix_spawn so the script runs with the test's own environment.
extern char** environ;

namespace quandor::testing {

class StandIn {
 public:
  // Every name in `names` gets the certificate and resolves to 127.0.0.1.
  explicit StandIn(std::vector<std::string> names) : names_(std::move(names)) {
    // mkdtemp replaces the X's in this buffer with the new folder's name.
    char templ[] = "/tmp/quandor-stand-in-XXXXXX";
    if (::mkdtemp(templ) == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    dir_ = templ;
    std::vector<std::string> make = {python(), script(), "make-certs", "--dir", dir_};
    for (const auto& name : names_) {
      make.push_back("--name");
      make.push_back(name);
    }
    // run_and_wait gives -1 when the spawn fails or the script does not exit normally.
    if (int status = run_and_wait(make); status != 0) {
      throw std::runtime_error("make-certs failed");
    }
    start_server();
  }
  ~StandIn() {
    if (stdin_fd_ >= 0) {
      ::close(stdin_fd_);  // the server ends when its input closes
    }
    if (pid_ > 0) {
      int status = 0;
      // 50 checks 100 ms apart: about five seconds for the server to end on its own.
      for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i) {
        ::usleep(100'000);
      }
      // Still running after the wait: killed and then reaped so no zombie is left.
      if (::waitpid(pid_, &status, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
      }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  int port() const { return port_; }
  // Written by make-certs into the temporary folder.
  std::string ca_file() const { return dir_ + "/ca.pem"; }
  std::string url(const std::string& host, const std::string& path) const {
    return "https://" + host + ":" + std::to_string(port_) + path;
  }
  // Gives name:port:address entries pointing each exact name at the loopback address; wildcard
  // names cannot be resolved and are left out.
  std::vector<std::string> resolve_entries() const {
    std::vector<std::string> out;
    for (const auto& name : names_) {
      if (name.find('*') == std::string::npos) {
        out.push_back(name + ":" + std::to_string(port_) + ":127.0.0.1");
      }
    }
    return out;
  }

  static std::string python() {
#ifdef QUANDOR_PYTHON3
    // A path chosen at build time replaces the default.
    return QUANDOR_PYTHON3;
#else
    return "/usr/bin/python3";
#endif
  }
  static std::string script() { return std::string(QUANDOR_SOURCE_DIR) + "/tests/support/stand_in/stand_in.py"; }

 private:
  // The pointers point into args' strings, so args must outlive the result; the final null ends
  // the list as posix_spawn needs.
  static std::vector<char*> argv_of(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& arg : args) {
      argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return argv;
  }

  // Takes args by value so the strings argv points into live for the whole call.
  static int run_and_wait(std::vector<std::string> args) {
    auto argv = argv_of(args);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      return -1;
    }
    int status = 0;
    // waitpid is retried until it succeeds.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  void start_server() {
    int in[2];
    int out[2];
    // O_CLOEXEC keeps the parent's pipe ends out of the child; dup2 onto 0 and 1 gives the child
    // copies without that flag.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> args = {
        python(), script(), "serve", "--cert", dir_ + "/server.pem", "--key", dir_ + "/server.key"};
    auto argv = argv_of(args);
    int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Kept open so the destructor can end the server by closing it.
    stdin_fd_ = in[1];
    if (spawned != 0) {
      ::close(out[0]);
      pid_ = -1;
      throw std::runtime_error("cannot start the stand-in");
    }
    std::string line;
    char c = 0;
    // Reads one byte at a time up to the first newline or end of output, so nothing after the
    // first line is consumed.
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
      line += c;
    }
    ::close(out[0]);
    // A server that exits before writing a line leaves line empty and fails here.
    if (!line.starts_with("listening ")) {
      throw std::runtime_error("the stand-in did not start: " + line);
    }
    // Skips the ten characters of "listening "; "listening 40123" gives port 40123.
    port_ = std::stoi(line.substr(10));
  }

  std::vector<std::string> names_;
  std::string dir_;
  // -1 means no server process to wait for.
  pid_t pid_ = -1;
  // -1 means no pipe to close.
  int stdin_fd_ = -1;
  int port_ = 0;
};

}  // namespace quandor::testing
