#pragma once
// The command bridge's portable half: every request that arrives on the
// command channel goes through `Bridge::dispatch`, which runs the access check
// before anything else and routes the call to the program's command handler
// or to one of the shell's services.
//
// What the backend gives for one request, all of it from the engine:
//   - the command key: the request path after "/", percent-decoded
//     (`bridge_command_key`);
//   - the body and its content type ("application/octet-stream" means raw
//     bytes; anything else is JSON text, an empty body is JSON null);
//   - the value of the `INVOKE_KEY_HEADER` request header, if any;
//   - the `Origin` request header exactly as the engine reports it (never
//     anything read from the body);
//   - the labels of the window and the web view that made the request.
//
// Replies: the `ReplyChannel` sink may be called on any thread (program
// commands and the link opener answer from task threads), exactly once, or
// never when the call is dropped. Turn the reply into an HTTP response with
// `bridge_answer` and finish the request on the main thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/access_check.hpp"
#include "platform/command.hpp"
#include "platform/detail/scheme_answer.hpp"
#include "platform/result.hpp"
#include "platform/shell.hpp"

namespace platform {

// This run's invocation key: 128 random bits as 32 lower-case hex digits.
// Made once per run by the shell and kept by it.
[[nodiscard]] Result<std::string> make_invoke_key();

// The command key from the request's path ("/" + percent-encoded key); the
// percent escapes are decoded, malformed ones kept as they are.
[[nodiscard]] std::string bridge_command_key(std::string_view request_path);

struct BridgeCall {
  std::string command_key;
  std::string content_type;        // the request's Content-Type, may be empty
  std::vector<std::uint8_t> body;  // the request body as received
  std::optional<std::string> invoke_key;
  std::string origin;  // the engine's Origin header ("null" for opaque origins)
  std::string window_label;
  std::string webview_label;
};

// The shell's services by name (the name in a service command key).
using ServiceHandlers = std::map<std::string, ServiceHandler, std::less<>>;

struct BridgeSetup {
  const AccessGate* gate = nullptr;  // outlives the bridge
  std::string invoke_key;
  CommandHandler command_handler = nullptr;  // none: every program command is "not found"
  ServiceHandlers services;                  // the services the program registered
};

// A call that passed the check, with its body still to be turned into
// arguments (`call_args_from_body`, which may run on another thread).
struct AdmittedCall {
  BridgeCall call;
  std::optional<std::string> service;  // the service's name; none for a program command
  std::string command;                 // the program command's key, or the service's command name
  bool local_page = false;             // a service call granted through a local entry
};

enum class BridgeOutcome {
  dropped,     // no answer will come; finish the request without one (a network error)
  dispatched,  // the reply channel is (or will be) answered once
};

class Bridge {
 public:
  // Registers the given services, then the nine command areas and the
  // channel service under their names unless given (they implement no command).
  explicit Bridge(BridgeSetup setup);

  // Runs on the main thread; a program command's handler runs right here.
  // The same as `admit`, then `run` with the body's arguments.
  [[nodiscard]] BridgeOutcome dispatch(const ShellApp& app, BridgeCall call, ReplyChannel reply) const;

  // The check alone (main thread): a dropped call gives `dropped`, a refused
  // one is answered and gives `dispatched`, an admitted one comes back.
  [[nodiscard]] std::variant<BridgeOutcome, AdmittedCall> admit(BridgeCall call, const ReplyChannel& reply) const;
  // Runs an admitted call with its arguments, or answers their error
  // (main thread).
  void run(const ShellApp& app, AdmittedCall call, Result<CommandArgs> args, ReplyChannel reply) const;

  [[nodiscard]] const std::string& invoke_key() const { return setup_.invoke_key; }

 private:
  BridgeSetup setup_;
};

// What the channel answers: 200 with the JSON value, 400 with the error
// text. The channel adds the caller's origin when it finishes the request.
[[nodiscard]] detail::SchemeAnswer bridge_answer(const CommandReply& reply);

}  // namespace platform
