/*
 * The seam between ShellApp and a backend: window creation and steering, application events,
 * launch links, the data folder and handing off work, each a pure virtual that a backend such as
 * the fake shell fills in.
 */
#pragma once
// What a backend implements behind ShellApp. The application never includes this.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/shell.hpp"

namespace platform::detail {

class ShellCore {
 public:
  virtual ~ShellCore() = default;
  virtual Status create_window(WindowOptions options) = 0;
  virtual bool has_window(std::string_view label) = 0;
  virtual Status navigate(std::string_view label, const ParsedUrl& url) = 0;
  virtual Status focus(std::string_view label) = 0;
  virtual Status unminimize(std::string_view label) = 0;
  virtual Result<std::string> current_url(std::string_view label) = 0;
  virtual EventId listen(std::string event, EventHandler handler) = 0;
  virtual void emit(std::string_view event, std::string_view payload) = 0;
  // Three outcomes stay apart: an error, no list at all, or a list that may be empty.
  virtual Result<std::optional<std::vector<ParsedUrl>>> launch_links() = 0;
  virtual Result<std::string> local_data_folder() = 0;
  // Work kept off the caller's thread; the fake queues tasks and blocking jobs together and runs
  // them in order on its one worker.
  virtual void spawn_task(std::function<void()> task) = 0;
  virtual void spawn_blocking(std::function<void()> job) = 0;
};

}  // namespace platform::detail
