#pragma once
// The task runtime: a pool for asynchronous tasks and a pool for blocking jobs.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

class TaskRuntime {
 public:
  // How long the destructor waits for running work once the children have
  // been killed, before it leaves the threads still busy behind.
  static constexpr std::chrono::milliseconds kDefaultQuitWait{2000};

  TaskRuntime(std::size_t task_threads, std::size_t max_blocking_threads,
              std::chrono::milliseconds quit_wait = kDefaultQuitWait);
  // Quitting, bounded whatever the pools hold: queued work that has not
  // started is dropped, the programs that the runtime's threads started and
  // still wait for are killed and reaped, and the threads are joined within
  // `quit_wait`; a thread still busy then (work that no kill can end) is
  // detached and ends on its own, keeping what it uses alive.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs `task` on a task thread.
  void spawn(std::function<void()> task);
  // Runs `job` on a blocking-pool thread (one thread per job, up to the maximum).
  void spawn_blocking(std::function<void()> job);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace platform
