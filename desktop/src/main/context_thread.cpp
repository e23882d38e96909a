/*
 * Builds the application context on a dedicated pthread with an explicit stack size, then hands it
 * back or ends the process. ContextJob is shared by the caller and the thread: the thread writes
 * `context` only on success, and the caller reads it only after pthread_join. An error result or
 * an exception from the builder is reported by the thread; the caller then prints
 * CONTEXT_FAILURE_LINE and exits with STARTUP_FAILURE_STATUS.
 */
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "main/startup.hpp"
#include "platform/errno_text.hpp"

namespace quandor {

namespace {

struct ContextJob {
  platform::AssetTable assets;
  ContextBuilder build = nullptr;
  std::optional<platform::AppContext> context;
};

// The thread's own failure report. Linux keeps only 15 bytes of a thread's
// name, so the report spells the full name itself.
void report_thread_failure(std::string_view what) {
  std::string line = "thread '";
  line += CONTEXT_THREAD_NAME;
  line += "' failed: ";
  line += what;
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

void* context_builder_thread(void* raw) {
  auto* job = static_cast<ContextJob*>(raw);
  // CONTEXT_THREAD_NAME is 32 characters long, and only its first 15 fit the OS limit, giving
  // "quandor-compile".
  std::string os_name(CONTEXT_THREAD_NAME.substr(0, 15));
  pthread_setname_np(pthread_self(), os_name.c_str());
  try {
    if (auto built = job->build(std::move(job->assets))) {
      job->context = std::move(*built);
    } else {
      report_thread_failure(built.error());
    }
  } catch (const std::exception& e) {
    report_thread_failure(e.what());
  } catch (...) {
    report_thread_failure("unknown failure");
  }
  return nullptr;
}

[[noreturn]] void fail_start(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::fputs(line.c_str(), stderr);
  std::exit(STARTUP_FAILURE_STATUS);
}

}  // namespace

platform::AppContext build_context_or_exit(platform::AssetTable assets, ContextBuilder build) {
  ContextJob job{std::move(assets), build, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // If the stack size is refused, pthread_create is skipped, and that error reaches the same
  // failure report.
  int error = pthread_attr_setstacksize(&attributes, CONTEXT_THREAD_STACK_BYTES);
  pthread_t thread{};
  if (error == 0) {
    error = pthread_create(&thread, &attributes, &context_builder_thread, &job);
  }
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    fail_start("unable to create thread with 8MiB stack: " + platform::errno_text(error));
  }
  // The job lives on this stack frame, so the join both waits for the result and keeps the job
  // alive while the thread uses it.
  pthread_join(thread, nullptr);
  if (!job.context) {
    fail_start(CONTEXT_FAILURE_LINE);
  }
  return std::move(*job.context);
}

}  // namespace quandor
