// The command bridge's dispatch: the access check first, then the program's
// command handler or one of the shell's services.
#include "platform/bridge.hpp"

#include <sys/random.h>

#include <cerrno>
#include <exception>
#include <type_traits>

#include "platform/ascii.hpp"
#include "platform/braces.hpp"
#include "platform/call_args.hpp"
#include "platform/errno_text.hpp"
#include "platform/shell_commands.hpp"
#include "platform/text.hpp"

namespace platform {

namespace {

// A length mismatch returns at once, so only texts of the key's own length reach the byte loop; an
// empty key of ours never matches anything.
bool keys_equal(std::string_view sent, std::string_view ours) {
  // Compared in full whatever the first difference, so the time taken says
  // nothing about how much of a guess was right.
  if (ours.empty() || sent.size() != ours.size()) {
    return false;
  }
  // Each byte pair's XOR is OR-ed into diff, so any differing byte leaves a bit set, e.g. 'a' ^
  // 'c' is 0x02, and diff stays 0 only when every pair is equal.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    diff |= static_cast<unsigned char>(sent[i] ^ ours[i]);
  }
  return diff == 0;
}

// The handler given to services the setup did not supply; it claims no command, so run() replies
// that the command was not found.
bool no_command(ServiceRequest&) { return false; }

}  // namespace

// Builds the bridge key from 16 random bytes as 32 lower-case hex digits. getrandom may fill fewer
// bytes than asked, so the loop keeps going from where it stopped; EINTR is retried and any other
// error fails the whole key.
Result<std::string> make_invoke_key() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return fail("could not make the bridge's invocation key: " + errno_text(errno));
    }
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string key;
  // Each byte gives two digits, high half first: 0x3c becomes "3c".
  for (unsigned char b : bytes) {
    key += kDigits[b >> 4];
    key += kDigits[b & 0xf];
  }
  return key;
}

// Only one leading slash is removed before percent-decoding, so "/greet" gives "greet" while
// "//greet" keeps one slash.
std::string bridge_command_key(std::string_view request_path) {
  if (!request_path.empty() && request_path.front() == '/') {
    request_path.remove_prefix(1);
  }
  return percent_decode(request_path);
}

// emplace leaves an existing entry alone, so a service the setup already registered keeps its
// handler; only shell areas and the channel service left without one get no_command.
Bridge::Bridge(BridgeSetup setup) : setup_(std::move(setup)) {
  for (const ShellArea& area : SHELL_AREAS) {
    setup_.services.emplace(std::string(area.service), no_command);
  }
  setup_.services.emplace(std::string(CHANNEL_SERVICE), no_command);
}

// Either ends the call here (dropped, or answered with the gate's refusal) or returns what run()
// needs. With no gate, every call is dropped. The sent invoke key counts only when present and
// equal to ours.
std::variant<BridgeOutcome, AdmittedCall> Bridge::admit(BridgeCall call, const ReplyChannel& reply) const {
  const CallFacts facts{
      .command_key = call.command_key,
      .window_label = call.window_label,
      .webview_label = call.webview_label,
      .caller_origin = call.origin,
      .carries_invoke_key = call.invoke_key && keys_equal(*call.invoke_key, setup_.invoke_key),
  };
  if (setup_.gate == nullptr) {
    return BridgeOutcome::dropped;
  }
  CallDecision decision = setup_.gate->check(facts);
  if (std::holds_alternative<CallDropped>(decision)) {
    return BridgeOutcome::dropped;
  }
  // A refusal is answered now and reported as dispatched, so dispatch() does not go on to read the
  // body or run anything.
  if (auto* refused = std::get_if<CallRefused>(&decision)) {
    reply.send(fail(std::move(refused->text)));
    return BridgeOutcome::dispatched;
  }
  AdmittedCall admitted;
  if (auto* program = std::get_if<ProgramCall>(&decision)) {
    admitted.command = std::string(program->command);
  } else {
    const auto& service = std::get<ServiceCall>(decision);
    admitted.service = std::string(service.service);
    admitted.command = std::string(service.command);
    // A service call is marked as from a local page when any of its grant's entries has a local
    // origin.
    for (const GrantEntry* entry : service.grant.entries()) {
      admitted.local_page = admitted.local_page || std::holds_alternative<LocalOrigin>(entry->origin);
    }
  }
  // The call is moved in only after the gate has decided on the facts taken from it.
  admitted.call = std::move(call);
  return admitted;
}

// Argument errors are answered before anything runs. A program command with no handler, or one
// whose handler returns false, gets "command not found"; a service command looks up its service by
// name and then its command.
void Bridge::run(const ShellApp& app, AdmittedCall admitted, Result<CommandArgs> args, ReplyChannel reply) const {
  if (!args) {
    reply.send(fail(args.error()));
    return;
  }
  const BridgeCall& call = admitted.call;
  try {
    if (!admitted.service) {
      const std::string& name = admitted.command;
      if (setup_.command_handler == nullptr ||
          !setup_.command_handler(
              CommandRequest{name, std::move(*args), app, call.window_label, call.webview_label, reply})) {
        reply.send(fail(command_not_found_text(name)));
      }
      return;
    }
    // A service the gate admitted but that has no handler in the map is answered as a missing
    // plugin.
    auto found = setup_.services.find(*admitted.service);
    if (found == setup_.services.end()) {
      reply.send(fail(plugin_not_found_text(*admitted.service)));
      return;
    }
    ServiceRequest request{admitted.command,   std::move(*args), app, call.window_label, call.webview_label, reply,
                           admitted.local_page};
    if (!found->second(request)) {
      reply.send(fail(command_not_found_text(admitted.command)));
    }
  } catch (const std::exception& e) {
    // Nothing may escape into the engine's callback; the page learns the call failed.
    reply.send(fail(fill_braces("command {} failed: {}", {call.command_key, e.what()})));
  } catch (...) {
    reply.send(fail(fill_braces("command {} failed", {call.command_key})));
  }
}

// The body is read into arguments only after admission, so dropped or refused calls never have
// their body parsed.
BridgeOutcome Bridge::dispatch(const ShellApp& app, BridgeCall call, ReplyChannel reply) const {
  auto admitted = admit(std::move(call), reply);
  if (auto* outcome = std::get_if<BridgeOutcome>(&admitted)) {
    return *outcome;
  }
  AdmittedCall& ready = std::get<AdmittedCall>(admitted);
  Result<CommandArgs> args = call_args_from_body(ready.call.content_type, std::move(ready.call.body));
  run(app, std::move(ready), std::move(args), std::move(reply));
  return BridgeOutcome::dispatched;
}

// A success becomes 200 with compact JSON, in which invalid UTF-8 in strings is replaced rather
// than thrown on; a failure becomes 400 with its text as plain UTF-8.
detail::SchemeAnswer bridge_answer(const CommandReply& reply) {
  if (reply) {
    return {200, "application/json", reply->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), {}};
  }
  return {400, "text/plain; charset=utf-8", reply.error(), {}};
}

}  // namespace platform
