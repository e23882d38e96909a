#pragma once
// The child programs that the process layer started and has not reaped yet,
// kept for their owner (the task runtime) so that it can end them all when
// the program quits.
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <set>

namespace platform {

class ChildRegistry : public std::enable_shared_from_this<ChildRegistry> {
 public:
  [[nodiscard]] static std::shared_ptr<ChildRegistry> create();
  ChildRegistry(const ChildRegistry&) = delete;
  ChildRegistry& operator=(const ChildRegistry&) = delete;

  // Kills (SIGKILL) every child still registered; from then on no program is
  // started under this registry. Their waiters reap them.
  void end_all();
  [[nodiscard]] bool ending() const;
  [[nodiscard]] std::size_t running() const;

  // While a binding lives, the programs that its thread starts and waits for
  // are registered here. The runtime binds its registry to each of its
  // threads, so that whatever a task or job starts, through whichever layer,
  // is known to the runtime that must end it.
  class Binding {
   public:
    explicit Binding(std::shared_ptr<ChildRegistry> registry);
    ~Binding();
    Binding(const Binding&) = delete;
    Binding& operator=(const Binding&) = delete;

   private:
    std::shared_ptr<ChildRegistry> registry_;
    ChildRegistry* previous_;
  };
  // The registry bound to the calling thread; none outside a binding.
  [[nodiscard]] static std::shared_ptr<ChildRegistry> of_this_thread();

  // The process layer's side. `add` registers a started child; while ending
  // it kills the child at once (its waiter still reaps it) and gives false.
  // `remove` comes after the child has ended and before it is reaped, so a
  // registered pid always names our own unreaped child and never a reused one.
  bool add(pid_t pid);
  void remove(pid_t pid);

 private:
  ChildRegistry() = default;

  mutable std::mutex mutex_;
  std::set<pid_t> children_;
  bool ending_ = false;
};

}  // namespace platform
