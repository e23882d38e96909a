#pragma once
// Test helpers: a private folder, stand-in tools on the search path, and a
// request whose reply the test can read.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/command.hpp"

namespace quandor::testing {

class TempFolder {
 public:
  explicit TempFolder(const std::string& tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("quandor-" + tag + "-XXXXXX")).string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets an environment variable for the life of the object.
class EnvOverride {
 public:
  EnvOverride(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) {
      old_ = old;
    }
    value ? ::setenv(name_.c_str(), value->c_str(), 1) : ::unsetenv(name_.c_str());
  }
  ~EnvOverride() { old_ ? ::setenv(name_.c_str(), old_->c_str(), 1) : ::unsetenv(name_.c_str()); }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// An executable shell script.
inline void write_tool(const std::filesystem::path& path, const std::string& body) {
  write_file(path, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Waits for a file that a program not waited for writes; the writer moves it
// into place whole. The limit only guards against a hang: a loaded machine
// may take long to start the program.
inline std::string wait_for_file(const std::filesystem::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path)) {
      return read_file(path);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// A request whose single reply lands in `reply`.
struct RecordedCall {
  std::shared_ptr<std::optional<platform::CommandReply>> reply =
      std::make_shared<std::optional<platform::CommandReply>>();
  platform::CommandRequest request;
};

inline RecordedCall make_call(platform::ShellApp app, std::string name, platform::CommandArgs args) {
  RecordedCall call{.request = {.name = std::move(name),
                                .args = std::move(args),
                                .app = std::move(app),
                                .window_label = "main",
                                .webview_label = "main",
                                .reply = {}}};
  call.request.reply = platform::ReplyChannel([slot = call.reply](platform::CommandReply r) { *slot = std::move(r); });
  return call;
}

}  // namespace quandor::testing
