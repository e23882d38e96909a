/*
 * Each register or set call stores its setting in the builder's configuration and appends its step
 * to `order`, so the configuration keeps the order of the calls. Calling one twice appends its
 * step twice, and the last value is the one kept. run_shell moves the finished configuration and
 * the context into the backend's run.
 */
#include "platform/shell_builder.hpp"

namespace platform {

void register_single_instance(ShellBuilder& builder, SecondInstanceCallback callback) {
  builder.config().second_instance = callback;
  builder.config().order.push_back(ShellConfig::Step::single_instance);
}

void register_deep_link_service(ShellBuilder& builder) {
  builder.config().deep_link_service = true;
  builder.config().order.push_back(ShellConfig::Step::deep_link_service);
}

void register_link_opener(ShellBuilder& builder) {
  builder.config().link_opener = true;
  builder.config().order.push_back(ShellConfig::Step::link_opener);
}

void set_command_handler(ShellBuilder& builder, CommandHandler handler) {
  builder.config().command_handler = handler;
  builder.config().order.push_back(ShellConfig::Step::command_handler);
}

void set_setup_step(ShellBuilder& builder, SetupStep step) {
  builder.config().setup_step = step;
  builder.config().order.push_back(ShellConfig::Step::setup_step);
}

Result<int> run_shell(ShellBuilder&& builder, AppContext context) {
  // The builder's configuration is moved out, so the builder should not be run a second time.
  ShellConfig config = std::move(builder.config());
  return builder.backend().run(std::move(config), std::move(context));
}

}  // namespace platform
