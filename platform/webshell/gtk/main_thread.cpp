#include "main_thread.hpp"

#include <glib.h>

#include <cstdio>
#include <exception>

namespace platform::gtk {

namespace {

struct Posted {
  const MainThread* owner;
  std::function<void()> work;
};

gboolean run_posted(gpointer data) {
  auto* posted = static_cast<Posted*>(data);
  if (posted->owner->stopped()) {
    return G_SOURCE_REMOVE;
  }
  auto* work = &posted->work;
  try {
    (*work)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "webshell: main-thread request failed: %s\n", e.what());
  } catch (...) {
    std::fputs("webshell: main-thread request failed\n", stderr);
  }
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<Posted*>(data); }

}  // namespace

MainThread::MainThread() : id_(std::this_thread::get_id()) {}

void MainThread::post(std::function<void()> work) const {
  std::lock_guard lock(mutex_);
  if (stopped_) {
    return;  // `work` goes here, unrun
  }
  // An idle source of default priority on the default context keeps the order
  // in which requests were placed; g_main_context_invoke would run a request
  // at once when the caller already owns the context, out of that order.
  auto* boxed = new Posted{this, std::move(work)};
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &run_posted, boxed, &drop_posted);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace platform::gtk

namespace platform::gtk {

bool MainThread::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void MainThread::stop_and_drain() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  // Queued requests now end unrun, releasing what they hold.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

}  // namespace platform::gtk
