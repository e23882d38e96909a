#pragma once
// The check that the command bridge makes on every page command call, before
// any command runs. Values in, a decision out; the gate adds the lock.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/access_list.hpp"
#include "platform/url.hpp"

namespace platform {

// One call as the bridge has it. The labels and the caller's address come
// from the engine, never from the page's message.
struct CallFacts {
  std::string_view command_key;  // as the page sent it
  std::string_view window_label;
  std::string_view webview_label;
  std::string_view caller_origin;   // the page's origin, as the engine reports it with the call
  bool carries_invoke_key = false;  // the call carried this run's invocation key
};

// The entries of one key's grant that matched the call, in the grant's order.
// Refers into the access list, which outlives every call.
class Grant {
 public:
  Grant() = default;
  explicit Grant(const CommandGrant* entries) : entries_(entries) {}
  void add(std::size_t index);
  [[nodiscard]] bool empty() const { return count_ == 0; }
  [[nodiscard]] std::size_t size() const { return count_; }
  [[nodiscard]] bool has(std::size_t index) const;
  // The matched entries, in order (allocates; not for the hot path).
  [[nodiscard]] std::vector<const GrantEntry*> entries() const;

 private:
  const CommandGrant* entries_ = nullptr;
  std::uint64_t first_ = 0;        // entries 0..63
  std::vector<std::size_t> rest_;  // entries from 64 on, if a grant ever has that many
  std::size_t count_ = 0;
};

// A call without this run's invocation key: no answer, nothing runs.
struct CallDropped {};
// Refused before any command runs; `text` is the page's rejection value.
struct CallRefused {
  std::string text;
};
// A program command: the handler gets the call with its grant.
struct ProgramCall {
  std::string_view command;  // the key as sent
  Grant grant;
};
// A service command; the views refer into CallFacts::command_key.
struct ServiceCall {
  std::string_view service;
  std::string_view command;
  Grant grant;
};
using CallDecision = std::variant<CallDropped, CallRefused, ProgramCall, ServiceCall>;

// The service name and command name of a key in the service form
// (prefix, service, separator, command; text after a second separator is
// ignored), or none for a program command key.
struct ServiceKey {
  std::string_view service;
  std::string_view command;
};
[[nodiscard]] std::optional<ServiceKey> split_service_key(std::string_view key);

// A page under the shell's page scheme on host "localhost" is the
// application's own; every other page is remote.
[[nodiscard]] bool is_local_page(const ParsedUrl& url);

// The refusal texts, braces filled with the key or name given.
[[nodiscard]] std::string not_allowed_text(std::string_view command_key);
[[nodiscard]] std::string command_not_found_text(std::string_view name);
[[nodiscard]] std::string plugin_not_found_text(std::string_view service);

// The whole check without a lock, for a list that nobody writes.
[[nodiscard]] CallDecision check_access(const AccessList& list, const CallFacts& call);

// The shell's hold on the access list: one lock, held only for the look-ups.
class AccessGate {
 public:
  explicit AccessGate(AccessList list) : list_(std::move(list)) {}
  AccessGate(const AccessGate&) = delete;
  AccessGate& operator=(const AccessGate&) = delete;

  [[nodiscard]] CallDecision check(const CallFacts& call) const;
  [[nodiscard]] const AccessList& list() const { return list_; }

 private:
  AccessList list_;
  mutable std::shared_mutex lock_;
};

}  // namespace platform
