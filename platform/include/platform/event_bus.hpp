#pragma once
// Application events: listeners by event name, each with an id. An emission
// calls every listener of its name on the emitting thread, outside the lock,
// so a listener may listen, unlisten or emit again.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell.hpp"

namespace platform {

class EventBus {
 public:
  // Runs work later, on a thread of the owner's choosing, never inside the
  // call that hands it over.
  using Later = std::function<void(std::function<void()>)>;

  EventId listen(std::string event, EventHandler handler);
  // False when no listener had that id.
  bool unlisten(EventId id);
  void emit(std::string_view event, std::string_view payload);
  [[nodiscard]] std::size_t listener_count(std::string_view event) const;

  // Emissions of `event` while nobody listens to it are kept, the latest
  // `capacity` of them, and once a listener registers they are handed to the
  // listeners through `later`, in the order emitted; emissions that come
  // meanwhile queue up behind them, so the order holds.
  void keep_unheard(std::string event, std::size_t capacity, Later later);
  [[nodiscard]] std::size_t kept_count(std::string_view event) const;

 private:
  struct Listener {
    EventId id;
    std::string event;
    std::shared_ptr<const EventHandler> handler;
  };
  struct Kept {
    std::size_t capacity = 0;
    Later later;
    std::deque<std::string> payloads;
    bool delivering = false;
  };
  [[nodiscard]] std::vector<std::shared_ptr<const EventHandler>> handlers_of(std::string_view event) const;
  [[nodiscard]] bool has_listener(std::string_view event) const;
  void deliver_kept(const std::string& event);

  mutable std::mutex mutex_;
  EventId next_id_ = 1;
  std::vector<Listener> listeners_;
  std::map<std::string, Kept, std::less<>> kept_;
};

// The script that hands one emission to a page: it calls the page global's
// `core.__emit(event, payload)` when the page has it. A payload that is JSON
// text arrives as its value, any other payload as a string.
[[nodiscard]] std::string page_event_script(std::string_view event, std::string_view payload);
// The same for a JSON payload that reaches only the page's listenings with
// these ids: `core.__emit(event, payload, ids)`.
[[nodiscard]] std::string page_event_script(std::string_view event, const nlohmann::json& payload,
                                            const std::vector<std::uint64_t>& ids);

}  // namespace platform
