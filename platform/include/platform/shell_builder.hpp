#pragma once
// Configuring and running the shell.
#include <memory>
#include <string>
#include <vector>

#include "platform/app_context.hpp"
#include "platform/command.hpp"
#include "platform/detail/navigation_request.hpp"
#include "platform/result.hpp"
#include "platform/shell.hpp"

namespace platform {

using SecondInstanceCallback = void (*)(ShellApp app, std::vector<std::string> args, std::string cwd);
using SetupStep = Status (*)(ShellApp app);

// What the program registered, in the order it registered it.
struct ShellConfig {
  enum class Step { single_instance, deep_link_service, link_opener, command_handler, setup_step };
  std::vector<Step> order;
  SecondInstanceCallback second_instance = nullptr;
  bool deep_link_service = false;
  bool link_opener = false;
  CommandHandler command_handler = nullptr;
  SetupStep setup_step = nullptr;
  // The parser every navigation's address goes through first; tests of the
  // backend put a stand-in here to make the engine and the parser disagree.
  detail::UrlParser navigation_parser = &url_from_text;
};

namespace detail {
class ShellBackend {
 public:
  virtual ~ShellBackend() = default;
  // Builds the application and runs the event loop; gives back the exit
  // status, or a build error.
  virtual Result<int> run(ShellConfig config, AppContext context) = 0;
};
}  // namespace detail

class ShellBuilder {
 public:
  explicit ShellBuilder(std::unique_ptr<detail::ShellBackend> backend) : backend_(std::move(backend)) {}
  ShellConfig& config() { return config_; }
  detail::ShellBackend& backend() { return *backend_; }

 private:
  std::unique_ptr<detail::ShellBackend> backend_;
  ShellConfig config_;
};

// The builder with the shell's defaults; defined by the backend linked in.
[[nodiscard]] ShellBuilder shell_builder();

void register_single_instance(ShellBuilder& builder, SecondInstanceCallback callback);
void register_deep_link_service(ShellBuilder& builder);
void register_link_opener(ShellBuilder& builder);
void set_command_handler(ShellBuilder& builder, CommandHandler handler);
void set_setup_step(ShellBuilder& builder, SetupStep step);
// Builds the application and runs it until it ends. Gives the exit status
// (0, also for a second launch that handed its arguments over; the setup
// step's failure status after that failure), or the error when building fails.
// The process goes on: the caller returns the status from `main`.
[[nodiscard]] Result<int> run_shell(ShellBuilder&& builder, AppContext context);

}  // namespace platform
