// A forwarded launch, handled on a task thread one at a time, in order.
#include "platform/second_launch_relay.hpp"

#include <deque>
#include <mutex>
#include <utility>

namespace platform {

namespace {

// Shared by the function handed out and by the drain task it starts. `mutex` guards `queue` and
// `draining`, and `draining` is true while a drain task is running or about to be started.
struct RelayState {
  RelayState(ShellApp a, std::shared_ptr<const DeepLinkService> d, SecondInstanceCallback c)
      : app(std::move(a)), deep_link(std::move(d)), callback(c) {}
  ShellApp app;
  std::shared_ptr<const DeepLinkService> deep_link;
  SecondInstanceCallback callback = nullptr;
  std::mutex mutex;
  std::deque<LaunchMessage> queue;
  bool draining = false;
};

void drain(const std::shared_ptr<RelayState>& state) {
  for (;;) {
    LaunchMessage launch;
    {
      std::lock_guard lock(state->mutex);
      if (state->queue.empty()) {
        // `draining` is cleared under the same lock that saw the queue empty. A push that lands
        // afterwards therefore sees false and starts a new task, so no message is left behind.
        state->draining = false;
        return;
      }
      launch = std::move(state->queue.front());
      state->queue.pop_front();
    }
    try {
      if (state->deep_link) {
        // Forwarded links go out before the callback runs, because the callback receives the
        // arguments by move.
        state->deep_link->emit_forwarded_links(state->app, launch.args);
      }
      if (state->callback) {
        state->callback(state->app, std::move(launch.args), std::move(launch.cwd));
      }
    } catch (...) {
      // One failing launch must not stop the ones after it.
    }
  }
}

}  // namespace

std::function<void(LaunchMessage)> second_launch_relay(ShellApp app, std::shared_ptr<const DeepLinkService> deep_link,
                                                       SecondInstanceCallback callback) {
  auto state = std::make_shared<RelayState>(std::move(app), std::move(deep_link), callback);
  return [state](LaunchMessage launch) {
    bool start = false;
    {
      std::lock_guard lock(state->mutex);
      state->queue.push_back(std::move(launch));
      // Only the push that flips `draining` from false to true starts a task. Launches therefore
      // run one at a time, in arrival order.
      start = !std::exchange(state->draining, true);
    }
    if (start) {
      start_task(state->app, [state] { drain(state); });
    }
  };
}

}  // namespace platform
