// Two pools: a fixed few threads for asynchronous tasks, and threads made on
// demand (up to a maximum) for blocking jobs, which leave after a while idle.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/tasks.hpp"

namespace platform {

namespace {
constexpr auto kIdleBlockingThread = std::chrono::seconds(10);

// Work must not take a pool thread down with it.
void run_guarded(std::function<void()>& work) {
  try {
    work();
  } catch (...) {
  }
}
}  // namespace

struct TaskRuntime::Impl {
  std::mutex mutex;
  std::condition_variable task_ready;  // a task queued, or stopping
  std::condition_variable job_ready;   // a job queued, or stopping
  std::condition_variable drained;     // some work finished
  std::deque<std::function<void()>> tasks;
  std::deque<std::function<void()>> jobs;
  std::size_t running = 0;  // tasks and jobs under way
  std::size_t max_blocking = 1;
  std::size_t blocking_threads = 0;  // alive, busy or idle
  std::size_t idle_blocking = 0;
  bool stop = false;
  std::vector<std::thread> task_workers;
  std::vector<std::thread> blocking_workers;
  std::vector<std::thread::id> finished_blocking;  // left after idling; to be joined

  void task_loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      task_ready.wait(lock, [&] { return stop || !tasks.empty(); });
      if (tasks.empty()) {
        return;  // stopping, and nothing left
      }
      auto task = std::move(tasks.front());
      tasks.pop_front();
      ++running;
      lock.unlock();
      run_guarded(task);
      task = nullptr;  // what the task captured goes before the count drops
      lock.lock();
      --running;
      drained.notify_all();
    }
  }

  void blocking_loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      ++idle_blocking;
      bool woke = job_ready.wait_for(lock, kIdleBlockingThread, [&] { return stop || !jobs.empty(); });
      --idle_blocking;
      if (jobs.empty()) {
        if (stop || !woke) {
          --blocking_threads;
          finished_blocking.push_back(std::this_thread::get_id());
          drained.notify_all();
          return;
        }
        continue;
      }
      auto job = std::move(jobs.front());
      jobs.pop_front();
      ++running;
      lock.unlock();
      run_guarded(job);
      job = nullptr;
      lock.lock();
      --running;
      drained.notify_all();
    }
  }

  // Joins the blocking threads that have already left. Called with the lock held.
  std::vector<std::thread> take_finished() {
    std::vector<std::thread> done;
    for (auto id : finished_blocking) {
      auto it = std::find_if(blocking_workers.begin(), blocking_workers.end(),
                             [id](const std::thread& t) { return t.get_id() == id; });
      if (it != blocking_workers.end()) {
        done.push_back(std::move(*it));
        blocking_workers.erase(it);
      }
    }
    finished_blocking.clear();
    return done;
  }
};

TaskRuntime::TaskRuntime(std::size_t task_threads, std::size_t max_blocking_threads) : impl_(std::make_unique<Impl>()) {
  impl_->max_blocking = std::max<std::size_t>(1, max_blocking_threads);
  const std::size_t count = std::max<std::size_t>(1, task_threads);
  for (std::size_t i = 0; i < count; ++i) {
    impl_->task_workers.emplace_back([impl = impl_.get()] { impl->task_loop(); });
  }
}

TaskRuntime::~TaskRuntime() {
  std::vector<std::thread> blocking;
  {
    std::unique_lock lock(impl_->mutex);
    // Work still queued runs first, and may queue more (a job's follow-up task).
    impl_->drained.wait(lock, [&] { return impl_->tasks.empty() && impl_->jobs.empty() && impl_->running == 0; });
    impl_->stop = true;
    blocking = std::move(impl_->blocking_workers);
  }
  impl_->task_ready.notify_all();
  impl_->job_ready.notify_all();
  for (auto& t : impl_->task_workers) {
    t.join();
  }
  for (auto& t : blocking) {
    t.join();
  }
}

void TaskRuntime::spawn(std::function<void()> task) {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stop) {
      return;
    }
    impl_->tasks.push_back(std::move(task));
  }
  impl_->task_ready.notify_one();
}

void TaskRuntime::spawn_blocking(std::function<void()> job) {
  std::vector<std::thread> done;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->stop) {
      return;
    }
    done = impl_->take_finished();
    impl_->jobs.push_back(std::move(job));
    // One thread per job: a new one unless an idle one will take it.
    if (impl_->idle_blocking < impl_->jobs.size() && impl_->blocking_threads < impl_->max_blocking) {
      ++impl_->blocking_threads;
      try {
        impl_->blocking_workers.emplace_back([impl = impl_.get()] { impl->blocking_loop(); });
      } catch (...) {
        --impl_->blocking_threads;  // the job waits for a thread that exists
      }
    }
  }
  impl_->job_ready.notify_one();
  for (auto& t : done) {
    t.join();
  }
}

}  // namespace platform
