// The command check: who may call which command, decided before anything runs.
#include "platform/access_check.hpp"

#include <mutex>

#include "platform/braces.hpp"
#include "platform/shell_commands.hpp"
#include "platform/shell_names.hpp"

namespace platform {

// Indices below 64 are bits of `first_`, larger ones go to `rest_`; the `has` test first keeps
// `count_` a count of distinct indices.
void Grant::add(std::size_t index) {
  if (has(index)) {
    return;
  }
  if (index < 64) {
    first_ |= std::uint64_t{1} << index;
  } else {
    rest_.push_back(index);
  }
  ++count_;
}

bool Grant::has(std::size_t index) const {
  if (index < 64) {
    return (first_ >> index) & 1U;
  }
  // Indices of 64 or more are found by a linear scan of `rest_`.
  for (std::size_t i : rest_) {
    if (i == index) {
      return true;
    }
  }
  return false;
}

// Gives pointers into the entry list the grant was built over, in index order; a grant with no
// list gives none, and the pointers live only as long as that list.
std::vector<const GrantEntry*> Grant::entries() const {
  std::vector<const GrantEntry*> out;
  if (entries_ == nullptr) {
    return out;
  }
  for (std::size_t i = 0; i < entries_->size(); ++i) {
    if (has(i)) {
      out.push_back(&(*entries_)[i]);
    }
  }
  return out;
}

// Keys without the prefix give none and are program commands; after the prefix, the text before
// the first separator is the service and the text between the first and second separators is the
// command, anything further is dropped, and with no separator the command is empty.
std::optional<ServiceKey> split_service_key(std::string_view key) {
  if (!key.starts_with(SHELL_SERVICE_PREFIX)) {
    return std::nullopt;
  }
  std::string_view rest = key.substr(SHELL_SERVICE_PREFIX.size());
  auto first = rest.find(SHELL_SERVICE_SEPARATOR);
  if (first == std::string_view::npos) {
    return ServiceKey{rest, {}};
  }
  std::string_view command = rest.substr(first + 1);
  if (auto second = command.find(SHELL_SERVICE_SEPARATOR); second != std::string_view::npos) {
    command = command.substr(0, second);
  }
  return ServiceKey{rest.substr(0, first), command};
}

bool is_local_page(const ParsedUrl& url) {
  // The base address of the application's pages is the page scheme on
  // "localhost" with no port, so matching it adds nothing beyond this test;
  // the application registers no scheme of its own besides.
  return url.scheme == SHELL_PAGE_SCHEME && url.host && *url.host == "localhost";
}

std::string not_allowed_text(std::string_view command_key) {
  return fill_braces("Command {} not allowed by ACL", {command_key});
}

std::string command_not_found_text(std::string_view name) { return fill_braces("Command {} not found", {name}); }

std::string plugin_not_found_text(std::string_view service) { return fill_braces("plugin {} not found", {service}); }

namespace {

bool any_glob_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  for (const auto& pattern : patterns) {
    if (glob_match(pattern, label)) {
      return true;
    }
  }
  return false;
}

// `url` is null when the caller's address does not parse: such a page is
// remote and matches no URL pattern.
bool origin_matches(const GrantOrigin& origin, bool local, const ParsedUrl* url) {
  // A local-origin entry matches only local pages; a remote entry never matches a local page or an
  // address that did not parse, and otherwise is tested against its URL pattern.
  if (std::holds_alternative<LocalOrigin>(origin)) {
    return local;
  }
  if (local || url == nullptr) {
    return false;
  }
  return url_pattern_test(std::get<RemoteOrigin>(origin).pattern, *url);
}

bool entry_matches(const GrantEntry& entry, const CallFacts& call, bool local, const ParsedUrl* url) {
  if (!origin_matches(entry.origin, local, url)) {
    return false;
  }
  // An entry with neither webview nor window patterns matches no call.
  return any_glob_matches(entry.webview_patterns, call.webview_label) ||
         any_glob_matches(entry.window_patterns, call.window_label);
}

struct LookedUp {
  Grant grant;
  bool own_commands_gated = true;
};

// Deny entries are matched by origin alone, without the label globs, and any match returns an
// empty grant at once; a command in neither map also gets an empty grant.
LookedUp look_up(const AccessList& list, const CallFacts& call, bool local, const ParsedUrl* url) {
  LookedUp out;
  out.own_commands_gated = list.own_commands_gated;
  if (auto denied = list.denied.find(call.command_key); denied != list.denied.end()) {
    for (const auto& entry : denied->second) {
      if (origin_matches(entry.origin, local, url)) {
        return out;
      }
    }
  }
  if (auto allowed = list.allowed.find(call.command_key); allowed != list.allowed.end()) {
    Grant grant(&allowed->second);
    // Every allowed entry is tested, not just the first, so the grant records the index of each
    // matching entry.
    for (std::size_t i = 0; i < allowed->second.size(); ++i) {
      if (entry_matches(allowed->second[i], call, local, url)) {
        grant.add(i);
      }
    }
    out.grant = std::move(grant);
  }
  return out;
}

// Gives a dummy held value, so `decide` reads the list without locking.
struct NoLock {
  int operator()() const { return 0; }
};

template <class LockFn>
CallDecision decide(const AccessList& list, const CallFacts& call, LockFn&& take_lock) {
  // A call without this run's key is dropped whatever its page; deciding
  // that first spares the address parse and changes no outcome.
  if (!call.carries_invoke_key) {
    return CallDropped{};
  }
  Result<ParsedUrl> parsed = url_from_text(call.caller_origin);
  const ParsedUrl* url = parsed ? &*parsed : nullptr;
  const bool local = url != nullptr && is_local_page(*url);

  // The lock is held only while the list is read; the rest works on the copied grant.
  LookedUp found = [&] {
    auto held = take_lock();
    (void)held;
    return look_up(list, call, local, url);
  }();

  std::optional<ServiceKey> service = split_service_key(call.command_key);
  // The program's own commands from a local page pass without a grant when the list does not gate
  // them.
  const bool skips_check = !service && local && !found.own_commands_gated;
  if (!skips_check && found.grant.empty()) {
    // A fetch on the channel service passes even with an empty grant.
    const bool channel_fetch = service && service->service == CHANNEL_SERVICE && service->command == CHANNEL_FETCH;
    if (!channel_fetch) {
      return CallRefused{not_allowed_text(call.command_key)};
    }
  }
  if (service) {
    return ServiceCall{service->service, service->command, std::move(found.grant)};
  }
  return ProgramCall{call.command_key, std::move(found.grant)};
}

}  // namespace

CallDecision check_access(const AccessList& list, const CallFacts& call) { return decide(list, call, NoLock{}); }

CallDecision AccessGate::check(const CallFacts& call) const {
  // The shared lock lets several checks read the list at once.
  return decide(list_, call, [this] { return std::shared_lock<std::shared_mutex>(lock_); });
}

}  // namespace platform
