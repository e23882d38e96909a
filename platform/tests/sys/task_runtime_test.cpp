// The two pools of the task runtime.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "platform/tasks.hpp"

namespace {

using namespace std::chrono_literals;

TEST(TaskRuntime, RunsEveryTaskOnItsFewThreadsAndDrainsOnDestruction) {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::atomic<int> ran{0};
  {
    platform::TaskRuntime runtime(2, 4);
    for (int i = 0; i < 200; ++i) {
      runtime.spawn([&] {
        std::this_thread::sleep_for(100us);
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        ++ran;
      });
    }
  }  // queued tasks still run before the threads are joined
  EXPECT_EQ(ran.load(), 200);
  EXPECT_LE(threads.size(), 2u);
  EXPECT_FALSE(threads.contains(std::this_thread::get_id()));
}

TEST(TaskRuntime, BlockingJobsGetAThreadEachUpToTheMaximum) {
  constexpr int kMax = 3;
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, peak = 0, finished = 0;
  bool release = false;
  {
    platform::TaskRuntime runtime(1, kMax);
    for (int i = 0; i < 2 * kMax; ++i) {
      runtime.spawn_blocking([&] {
        std::unique_lock lock(mutex);
        peak = std::max(peak, ++running);
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
        --running;
        ++finished;
      });
    }
    std::unique_lock lock(mutex);
    // Without a thread per job, these jobs (which wait for each other) could
    // never all be under way at once.
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return running == kMax; }));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(running, kMax);  // the others wait for a free thread
    release = true;
    changed.notify_all();
  }
  EXPECT_EQ(peak, kMax);
  EXPECT_EQ(finished, 2 * kMax);
}

TEST(TaskRuntime, JobsDoNotHoldTheTaskThreads) {
  std::atomic<bool> task_ran{false};
  std::mutex mutex;
  std::condition_variable cv;
  bool job_may_end = false;
  {
    platform::TaskRuntime runtime(1, 2);
    runtime.spawn_blocking([&] {
      std::unique_lock lock(mutex);
      cv.wait(lock, [&] { return job_may_end; });
    });
    runtime.spawn([&] {
      task_ran = true;
      std::lock_guard lock(mutex);
      job_may_end = true;
      cv.notify_all();
    });
  }
  EXPECT_TRUE(task_ran.load());
}

TEST(TaskRuntime, FollowUpTasksQueuedWhileDrainingStillRun) {
  std::atomic<int> steps{0};
  {
    platform::TaskRuntime runtime(2, 2);
    for (int i = 0; i < 10; ++i) {
      runtime.spawn([&runtime, &steps] {
        runtime.spawn_blocking([&runtime, &steps] {
          std::this_thread::sleep_for(5ms);
          runtime.spawn([&steps] { ++steps; });
        });
      });
    }
  }
  EXPECT_EQ(steps.load(), 10);
}

TEST(TaskRuntime, AThrowingTaskLeavesThePoolWorking) {
  std::atomic<int> ran{0};
  {
    platform::TaskRuntime runtime(1, 1);
    runtime.spawn([] { throw 1; });
    runtime.spawn_blocking([] { throw 2; });
    runtime.spawn([&] { ++ran; });
    runtime.spawn_blocking([&] { ++ran; });
  }
  EXPECT_EQ(ran.load(), 2);
}

}  // namespace
