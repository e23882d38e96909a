// The registry of unreaped children and its per-thread binding.
#include <signal.h>

#include "platform/children.hpp"

namespace platform {

namespace {
// Set only by a Binding, for the life of that binding, on its own thread.
thread_local ChildRegistry* bound_registry = nullptr;
}  // namespace

std::shared_ptr<ChildRegistry> ChildRegistry::create() { return std::shared_ptr<ChildRegistry>(new ChildRegistry()); }

void ChildRegistry::end_all() {
  std::lock_guard lock(mutex_);
  ending_ = true;
  for (pid_t pid : children_) {
    ::kill(pid, SIGKILL);
  }
}

bool ChildRegistry::ending() const {
  std::lock_guard lock(mutex_);
  return ending_;
}

std::size_t ChildRegistry::running() const {
  std::lock_guard lock(mutex_);
  return children_.size();
}

bool ChildRegistry::add(pid_t pid) {
  std::lock_guard lock(mutex_);
  children_.insert(pid);
  if (ending_) {
    ::kill(pid, SIGKILL);
    return false;
  }
  return true;
}

void ChildRegistry::remove(pid_t pid) {
  std::lock_guard lock(mutex_);
  children_.erase(pid);
}

ChildRegistry::Binding::Binding(std::shared_ptr<ChildRegistry> registry)
    : registry_(std::move(registry)), previous_(bound_registry) {
  bound_registry = registry_.get();
}

ChildRegistry::Binding::~Binding() { bound_registry = previous_; }

std::shared_ptr<ChildRegistry> ChildRegistry::of_this_thread() {
  return bound_registry != nullptr ? bound_registry->shared_from_this() : nullptr;
}

}  // namespace platform
