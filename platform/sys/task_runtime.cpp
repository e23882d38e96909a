// Two pools: a fixed few threads for asynchronous tasks, and threads made on
// demand (up to a maximum) for blocking jobs, which leave after a while idle.
// Every thread carries the runtime's child registry, so that quitting can end
// the programs that its work waits for.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/children.hpp"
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
  std::condition_variable left;        // a thread left its loop
  std::deque<std::function<void()>> tasks;
  std::deque<std::function<void()>> jobs;
  std::size_t max_blocking = 1;
  std::size_t blocking_threads = 0;  // alive, busy or idle
  std::size_t idle_blocking = 0;
  std::size_t alive = 0;  // threads of both pools not yet out of their loop
  bool stop = false;
  std::chrono::milliseconds quit_wait{0};
  std::shared_ptr<ChildRegistry> children = ChildRegistry::create();
  std::vector<std::thread> workers;
  std::vector<std::thread::id> finished;  // out of their loop; to be joined

  // The body of every thread: it holds the runtime's state, so a thread that
  // quitting leaves behind still finds it when its work ends.
  static void thread_main(const std::shared_ptr<Impl>& impl, bool blocking) {
    {
      const ChildRegistry::Binding binding(impl->children);
      blocking ? impl->blocking_loop() : impl->task_loop();
    }
    std::lock_guard lock(impl->mutex);
    --impl->alive;
    impl->finished.push_back(std::this_thread::get_id());
    impl->left.notify_all();
  }

  void task_loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      task_ready.wait(lock, [&] { return stop || !tasks.empty(); });
      if (stop) {
        return;
      }
      auto task = std::move(tasks.front());
      tasks.pop_front();
      lock.unlock();
      run_guarded(task);
      task = nullptr;  // what the task captured goes on this thread
      lock.lock();
    }
  }

  void blocking_loop() {
    std::unique_lock lock(mutex);
    for (;;) {
      ++idle_blocking;
      bool woke = job_ready.wait_for(lock, kIdleBlockingThread, [&] { return stop || !jobs.empty(); });
      --idle_blocking;
      if (stop || (!woke && jobs.empty())) {
        --blocking_threads;
        return;
      }
      if (jobs.empty()) {
        continue;
      }
      auto job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      run_guarded(job);
      job = nullptr;
      lock.lock();
    }
  }

  // Takes the threads that have left their loop, to be joined. Called with
  // the lock held.
  std::vector<std::thread> take_finished() {
    std::vector<std::thread> done;
    for (auto id : finished) {
      auto it = std::find_if(workers.begin(), workers.end(), [id](const std::thread& t) { return t.get_id() == id; });
      if (it != workers.end()) {
        done.push_back(std::move(*it));
        workers.erase(it);
      }
    }
    finished.clear();
    return done;
  }
};

TaskRuntime::TaskRuntime(std::size_t task_threads, std::size_t max_blocking_threads,
                         std::chrono::milliseconds quit_wait)
    : impl_(std::make_shared<Impl>()) {
  impl_->max_blocking = std::max<std::size_t>(1, max_blocking_threads);
  impl_->quit_wait = quit_wait;
  const std::size_t count = std::max<std::size_t>(1, task_threads);
  std::lock_guard lock(impl_->mutex);
  for (std::size_t i = 0; i < count; ++i) {
    impl_->workers.emplace_back([impl = impl_] { Impl::thread_main(impl, false); });
    ++impl_->alive;
  }
}

TaskRuntime::~TaskRuntime() {
  std::deque<std::function<void()>> dropped_tasks, dropped_jobs;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stop = true;
    // Work that has not started never will: a queued hand-off must not open
    // anything after the user quit.
    dropped_tasks = std::move(impl_->tasks);
    dropped_jobs = std::move(impl_->jobs);
  }
  impl_->task_ready.notify_all();
  impl_->job_ready.notify_all();
  dropped_tasks.clear();
  dropped_jobs.clear();
  // The running work mostly waits for a child (lp, lpstat, the opener);
  // killed, it is reaped by its waiter and the work ends at once.
  impl_->children->end_all();

  std::vector<std::thread> threads;
  {
    std::unique_lock lock(impl_->mutex);
    impl_->left.wait_for(lock, impl_->quit_wait, [&] { return impl_->alive == 0; });
    threads = impl_->take_finished();
    // Still busy past the wait: work that no kill reaches (a transfer, a
    // wait on something else). It cannot be stopped from outside, and
    // waiting longer would keep the program from ending, so those threads
    // are left to end on their own; they hold the runtime's state.
    for (auto& busy : impl_->workers) {
      busy.detach();
    }
    impl_->workers.clear();
  }
  for (auto& t : threads) {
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
      try {
        impl_->workers.emplace_back([impl = impl_] { Impl::thread_main(impl, true); });
        ++impl_->blocking_threads;
        ++impl_->alive;
      } catch (...) {
        // The job waits for a thread that exists.
      }
    }
  }
  impl_->job_ready.notify_one();
  for (auto& t : done) {
    t.join();
  }
}

}  // namespace platform
