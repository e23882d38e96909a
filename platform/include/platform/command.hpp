#pragma once
// One page command call as the command bridge hands it to the program.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"
#include "platform/shell.hpp"

namespace platform {

// A JSON value, or the error text that the page receives as the rejection.
using CommandReply = std::expected<nlohmann::json, std::string>;

// Normally a JSON value; a page can also send raw bytes.
using CommandArgs = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

// Settles one pending page call, once; later sends are ignored.
class ReplyChannel {
 public:
  using Sink = std::function<void(CommandReply)>;
  ReplyChannel() = default;
  explicit ReplyChannel(Sink sink);
  void send(CommandReply reply) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct CommandRequest {
  std::string name;
  CommandArgs args;
  ShellApp app;
  std::string window_label;
  std::string webview_label;
  ReplyChannel reply;
};

void send_reply(const CommandRequest& request, CommandReply reply);

enum class ArgNeed { required, optional };

// The argument error texts, with the key and the command's name:
// "invalid args `{key}` for command `{command}`: {reason}".
[[nodiscard]] std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
[[nodiscard]] std::string missing_key_text(std::string_view key, std::string_view command);
[[nodiscard]] std::string bytes_payload_text(std::string_view key, std::string_view command);
// "invalid type: {kind of value}, expected {expected}".
[[nodiscard]] std::string wrong_type_text(std::string_view key, std::string_view command, const nlohmann::json& value,
                                          std::string_view expected);
// The JSON reader's way of naming a value: its kind, and for a scalar the
// value itself ("integer `5`", "boolean `true`", "map").
[[nodiscard]] std::string json_excerpt(const nlohmann::json& value);

// One named argument as text: absent (optional only, for a missing key or a
// JSON null), or the argument error text that the page receives.
[[nodiscard]] Result<std::optional<std::string>> command_arg(const CommandRequest& request, std::string_view command,
                                                             std::string_view key, ArgNeed need);

// The same, moving the text out of the request's arguments instead of copying
// it (for large arguments); the key then holds an empty text.
[[nodiscard]] Result<std::optional<std::string>> take_command_arg(CommandRequest& request, std::string_view command,
                                                                  std::string_view key, ArgNeed need);

// A shell service's view of one call that passed the check.
struct ServiceRequest {
  std::string_view command;  // the command name alone
  CommandArgs args;
  ShellApp app;
  std::string window_label;
  std::string webview_label;
  ReplyChannel reply;
  bool local_page = false;  // the grant matched the application's own page
};

// Answers the call (now or later) and gives true, or gives false without
// touching the reply when the service has no such command.
using ServiceHandler = std::function<bool(ServiceRequest& request)>;

// True when the name was the program's (the call is answered now or later);
// false when the request was released unanswered.
using CommandHandler = bool (*)(CommandRequest request);

}  // namespace platform
