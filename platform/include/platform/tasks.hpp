#pragma once
// The task runtime: a pool for asynchronous tasks and a pool for blocking jobs.
#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

class TaskRuntime {
 public:
  TaskRuntime(std::size_t task_threads, std::size_t max_blocking_threads);
  ~TaskRuntime();  // finishes queued work, then joins every thread
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Runs `task` on a task thread.
  void spawn(std::function<void()> task);
  // Runs `job` on a blocking-pool thread (one thread per job, up to the maximum).
  void spawn_blocking(std::function<void()> job);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
