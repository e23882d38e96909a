#pragma once
// What the running instance does with a launch that the single-instance
// service forwarded: on a task thread, one launch at a time and in arrival
// order, first the deep-link service emits the launch's links (when it is
// registered and the launch has any), then the program's second-launch
// callback runs with the arguments and the working directory. The returned
// function only queues, so the listener thread never waits for the program.
#include <functional>
#include <memory>

#include "platform/deep_link_service.hpp"
#include "platform/shell.hpp"
#include "platform/shell_builder.hpp"
#include "platform/single_instance.hpp"

namespace platform {

[[nodiscard]] std::function<void(LaunchMessage)> second_launch_relay(ShellApp app,
                                                                     std::shared_ptr<const DeepLinkService> deep_link,
                                                                     SecondInstanceCallback callback);

}  // namespace platform
