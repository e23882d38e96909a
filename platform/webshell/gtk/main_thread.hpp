#pragma once
// Work placed for the main thread, which runs the GLib main loop and owns
// every window. Requests run there in the order they were placed.
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/result.hpp"

namespace platform::gtk {

class MainThread {
 public:
  // Called on the thread that will run the main loop.
  MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  [[nodiscard]] bool is_current() const { return std::this_thread::get_id() == id_; }

  // Places `work` for the main loop and returns at once. A throwing `work`
  // is caught there; nothing crosses into GLib. Once stopped, work is
  // dropped unrun (a waiting caller then gets a broken promise).
  void post(std::function<void()> work) const;

  // After the loop has ended: drops every request still queued and every
  // later one. Main thread only.
  void stop_and_drain();
  [[nodiscard]] bool stopped() const;

  // Runs `work` on the main thread and waits for its answer; on the main
  // thread itself it runs at once.
  template <class T>
  [[nodiscard]] T call(std::function<T()> work) const {
    if (is_current()) {
      return work();
    }
    // An answer that can never come (the loop has ended) breaks the promise.
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> answer = promise->get_future();
    post([promise, work = std::move(work)]() mutable {
      try {
        promise->set_value(work());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
    return answer.get();
  }

 private:
  std::thread::id id_;
  mutable std::mutex mutex_;
  bool stopped_ = false;
};

}  // namespace platform::gtk
