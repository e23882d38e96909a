// The two pools of the task runtime, and how it quits.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "platform/process.hpp"
#include "platform/tasks.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Polls until `done` holds or the wait ends; gives whether it held.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds wait = 10s) {
  const auto deadline = Clock::now() + wait;
  while (!done()) {
    if (Clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(TaskRuntime, RunsEveryTaskOnItsFewThreads) {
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
    EXPECT_TRUE(eventually([&] { return ran.load() == 200; }));
  }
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
        changed.notify_all();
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
    EXPECT_TRUE(changed.wait_for(lock, 10s, [&] { return finished == 2 * kMax; }));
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
    EXPECT_TRUE(eventually([&] { return task_ran.load(); }));
  }
  EXPECT_TRUE(task_ran.load());
}

TEST(TaskRuntime, FollowUpTasksThatJobsQueueRun) {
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
    EXPECT_TRUE(eventually([&] { return steps.load() == 10; }));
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
    EXPECT_TRUE(eventually([&] { return ran.load() == 2; }));
  }
  EXPECT_EQ(ran.load(), 2);
}

class QuittingRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ignore_broken_pipe_signal();
    dir_ = std::filesystem::temp_directory_path() / ("quandor-quit-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A shell line that writes its pid to `name` and then never ends.
  std::string endless(const std::string& name) const {
    return "echo $$ > '" + (dir_ / name).string() + "'; exec sleep 1000";
  }
  pid_t pid_from(const std::string& name) const {
    pid_t pid = 0;
    eventually([&] {
      std::ifstream in(dir_ / name);
      return static_cast<bool>(in >> pid);
    });
    return pid;
  }
  // A reaped child is gone; a zombie would still answer.
  static bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

  std::filesystem::path dir_;
};

TEST_F(QuittingRuntime, KillsAndReapsTheChildrenItWaitsForAndDropsQueuedWork) {
  auto queued_job_ran = std::make_shared<std::atomic<bool>>(false);
  auto queued_task_ran = std::make_shared<std::atomic<bool>>(false);
  auto capture_ended = std::make_shared<std::atomic<bool>>(false);
  auto fed_ended = std::make_shared<std::atomic<bool>>(false);
  auto task_busy = std::make_shared<std::atomic<bool>>(false);
  pid_t captured = 0, fed = 0, in_task = 0;
  Clock::duration quitting{};
  {
    auto runtime = std::make_unique<platform::TaskRuntime>(1, 2);
    // Both blocking threads wait for programs that never end: one read for
    // its output, one fed on its input (as "lp" is), with no limit.
    runtime->spawn_blocking([this, capture_ended] {
      (void)platform::run_program_capture("sh", {"-c", endless("captured")});
      *capture_ended = true;
    });
    runtime->spawn_blocking([this, fed_ended] {
      (void)platform::run_program_with_input("sh", {"-c", endless("fed")}, std::string(1 << 20, 'x'));
      *fed_ended = true;
    });
    // The only task thread waits for an opener-like program too.
    runtime->spawn([this, task_busy] {
      *task_busy = true;
      (void)platform::run_program_capture("sh", {"-c", endless("in_task")});
    });
    // Queued behind them, as a navigation hand-off would be.
    runtime->spawn_blocking([queued_job_ran] { *queued_job_ran = true; });
    runtime->spawn([queued_task_ran] { *queued_task_ran = true; });
    captured = pid_from("captured");
    fed = pid_from("fed");
    in_task = pid_from("in_task");
    ASSERT_GT(captured, 0);
    ASSERT_GT(fed, 0);
    ASSERT_GT(in_task, 0);
    ASSERT_TRUE(task_busy->load());
    const auto begin = Clock::now();
    runtime.reset();
    quitting = Clock::now() - begin;
  }
  EXPECT_LT(quitting, 5s);
  EXPECT_TRUE(gone(captured));
  EXPECT_TRUE(gone(in_task));
  // A fed program whose input could not be written is reaped by a waiter of
  // its own, not by the writer.
  EXPECT_TRUE(eventually([&] { return gone(fed); }, 2s));
  EXPECT_TRUE(capture_ended->load());
  EXPECT_TRUE(fed_ended->load());
  EXPECT_FALSE(queued_job_ran->load());
  EXPECT_FALSE(queued_task_ran->load());
}

TEST_F(QuittingRuntime, LeavesBehindWorkThatNoKillEndsWithinItsWait) {
  // A job waiting for something other than a child (a transfer, say).
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    bool job_ended = false;
  };
  auto gate = std::make_shared<Gate>();
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto runtime = std::make_unique<platform::TaskRuntime>(1, 1, 200ms);
  runtime->spawn_blocking([gate, started] {
    *started = true;
    std::unique_lock lock(gate->mutex);
    gate->cv.wait(lock, [&] { return gate->open; });
    gate->job_ended = true;
    gate->cv.notify_all();
  });
  ASSERT_TRUE(eventually([&] { return started->load(); }));
  const auto begin = Clock::now();
  runtime.reset();
  EXPECT_LT(Clock::now() - begin, 5s);
  // The thread left behind still ends cleanly once its work does.
  std::unique_lock lock(gate->mutex);
  gate->open = true;
  gate->cv.notify_all();
  EXPECT_TRUE(gate->cv.wait_for(lock, 10s, [&] { return gate->job_ended; }));
}

TEST_F(QuittingRuntime, WorkStillRunningStartsNoProgramAfterwards) {
  auto result = std::make_shared<std::optional<platform::Result<std::string>>>();
  auto may_go_on = std::make_shared<std::atomic<bool>>(false);
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto runtime = std::make_unique<platform::TaskRuntime>(1, 1, 100ms);
  runtime->spawn_blocking([result, may_go_on, done, started] {
    *started = true;
    eventually([&] { return may_go_on->load(); });
    *result = platform::run_program_capture("true", {});
    *done = true;
  });
  ASSERT_TRUE(eventually([&] { return started->load(); }));
  runtime.reset();  // the job is still waiting: left behind
  *may_go_on = true;
  ASSERT_TRUE(eventually([&] { return done->load(); }));
  ASSERT_TRUE(result->has_value());
  ASSERT_FALSE((*result)->has_value());
  EXPECT_EQ((*result)->error(), "the program is ending");
}

}  // namespace
