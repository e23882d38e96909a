// Application events: listeners by name, called on the emitting thread.
#include "platform/event_bus.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/shell_names.hpp"
#include "platform/text.hpp"

namespace platform {

EventId EventBus::listen(std::string event, EventHandler handler) {
  Later later;
  EventId id = 0;
  std::string name = event;
  {
    std::lock_guard lock(mutex_);
    id = next_id_++;
    listeners_.push_back({id, std::move(event), std::make_shared<const EventHandler>(std::move(handler))});
    if (auto kept = kept_.find(name);
        kept != kept_.end() && !kept->second.payloads.empty() && !kept->second.delivering) {
      kept->second.delivering = true;
      later = kept->second.later;
    }
  }
  if (later) {
    // Not here: the new listener's owner is still inside listen, and may
    // expect nothing to arrive before it has finished its own start.
    later([this, name] { deliver_kept(name); });
  }
  return id;
}

bool EventBus::unlisten(EventId id) {
  std::lock_guard lock(mutex_);
  auto found = std::find_if(listeners_.begin(), listeners_.end(), [id](const Listener& l) { return l.id == id; });
  if (found == listeners_.end()) {
    return false;
  }
  listeners_.erase(found);
  return true;
}

bool EventBus::has_listener(std::string_view event) const {
  return std::any_of(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.event == event; });
}

std::vector<std::shared_ptr<const EventHandler>> EventBus::handlers_of(std::string_view event) const {
  std::vector<std::shared_ptr<const EventHandler>> handlers;
  for (const Listener& l : listeners_) {
    if (l.event == event) {
      handlers.push_back(l.handler);
    }
  }
  return handlers;
}

void EventBus::emit(std::string_view event, std::string_view payload) {
  // Copied out so that a handler can listen, unlisten or emit without
  // deadlocking, and a handler removed meanwhile still finishes this call.
  std::vector<std::shared_ptr<const EventHandler>> handlers;
  {
    std::lock_guard lock(mutex_);
    if (auto kept = kept_.find(event); kept != kept_.end() && (kept->second.delivering || !has_listener(event))) {
      Kept& held = kept->second;
      if (held.capacity == 0) {
        return;
      }
      if (held.payloads.size() == held.capacity) {
        held.payloads.pop_front();
      }
      held.payloads.emplace_back(payload);
      return;
    }
    handlers = handlers_of(event);
  }
  for (const auto& handler : handlers) {
    if (*handler) {
      (*handler)(payload);
    }
  }
}

void EventBus::deliver_kept(const std::string& event) {
  for (;;) {
    std::string payload;
    std::vector<std::shared_ptr<const EventHandler>> handlers;
    {
      std::lock_guard lock(mutex_);
      Kept& held = kept_.at(event);
      if (held.payloads.empty() || !has_listener(event)) {
        // With the listener gone again, what is left waits for the next one.
        held.delivering = false;
        return;
      }
      payload = std::move(held.payloads.front());
      held.payloads.pop_front();
      handlers = handlers_of(event);
    }
    for (const auto& handler : handlers) {
      try {
        if (*handler) {
          (*handler)(payload);
        }
      } catch (...) {
        // One failing listener must not cost the links behind it.
      }
    }
  }
}

void EventBus::keep_unheard(std::string event, std::size_t capacity, Later later) {
  std::lock_guard lock(mutex_);
  Kept& held = kept_[std::move(event)];
  held.capacity = capacity;
  held.later = std::move(later);
}

std::size_t EventBus::kept_count(std::string_view event) const {
  std::lock_guard lock(mutex_);
  auto kept = kept_.find(event);
  return kept == kept_.end() ? 0 : kept->second.payloads.size();
}

std::size_t EventBus::listener_count(std::string_view event) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.event == event; }));
}

namespace {

// A JSON value as script text safe inside a script element or an evaluated
// script: no raw "</", U+2028 or U+2029 survive.
std::string script_safe_json(const nlohmann::json& value) {
  std::string text = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '<') {
      out += "\\u003c";
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string page_event_script(std::string_view event, std::string_view payload) {
  nlohmann::json value = nlohmann::json::parse(payload, nullptr, false);
  if (value.is_discarded()) {
    value = std::string(payload);
  }
  // ensure_ascii above leaves only ASCII, so U+2028/U+2029 come out escaped.
  return "(function(){var g=window." + std::string(SHELL_PAGE_GLOBAL) +
         ";if(g&&g.core&&typeof g.core.__emit==='function'){g.core.__emit(" + js_string_literal(event) + "," +
         script_safe_json(value) + ");}})();";
}

std::string page_event_script(std::string_view event, const nlohmann::json& payload,
                              const std::vector<std::uint64_t>& ids) {
  return "(function(){var g=window." + std::string(SHELL_PAGE_GLOBAL) +
         ";if(g&&g.core&&typeof g.core.__emit==='function'){g.core.__emit(" + script_safe_json(std::string(event)) +
         "," + script_safe_json(payload) + "," + script_safe_json(nlohmann::json(ids)) + ");}})();";
}

}  // namespace platform
