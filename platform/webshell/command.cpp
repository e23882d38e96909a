// Replies and arguments of page command calls.
#include "platform/command.hpp"

#include <atomic>
#include "platform/braces.hpp"

namespace platform {

// Shared by every copy of a channel, so the answered flag holds across copies.
struct ReplyChannel::State {
  Sink sink;
  std::atomic<bool> answered{false};
};

ReplyChannel::ReplyChannel(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

// exchange() makes the first send the only one delivered, across copies and threads; later sends,
// and sends on a channel with no state, are dropped. A send still counts as the answer when the
// sink is empty.
void ReplyChannel::send(CommandReply reply) const {
  if (!state_ || state_->answered.exchange(true)) {
    return;
  }
  if (state_->sink) {
    state_->sink(std::move(reply));
  }
}

bool ReplyChannel::answered() const { return state_ && state_->answered.load(); }

void send_reply(const CommandRequest& request, CommandReply reply) { request.reply.send(std::move(reply)); }

namespace {

// Each argument is turned into a string_view; temporaries such as another fmt's result live until
// the whole call ends.
template <class... A>
std::string fmt(std::string_view templ, const A&... args) {
  return platform::fill_braces(templ, {std::string_view(args)...});
}

// These names appear in argument error texts; both integer kinds share "integer".
std::string_view json_type_name(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean";
    case nlohmann::json::value_t::string:
      return "string";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer";
    case nlohmann::json::value_t::number_float:
      return "floating point";
    case nlohmann::json::value_t::object:
      return "map";
    case nlohmann::json::value_t::array:
      return "sequence";
    case nlohmann::json::value_t::binary:
      return "byte array";
    default:
      return "value";
  }
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
  return fmt("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// Numbers and booleans show their value, other kinds only their type: 5 gives "integer `5`", while
// a string gives just "string".
std::string json_excerpt(const nlohmann::json& value) {
  std::string text(json_type_name(value));
  if (value.is_number() || value.is_boolean()) {
    text += " `" + value.dump() + "`";
  }
  return text;
}

std::string bytes_payload_text(std::string_view key, std::string_view command) {
  return invalid_args_text(
      key, command, fmt("command {} expected a value for key {} but the IPC call used a bytes payload", command, key));
}

std::string missing_key_text(std::string_view key, std::string_view command) {
  return invalid_args_text(key, command, fmt("command {} missing required key {}", command, key));
}

// E.g. key "name", command "greet" and the value 5, expecting "a string", give "invalid args
// `name` for command `greet`: invalid type: integer `5`, expected a string".
std::string wrong_type_text(std::string_view key, std::string_view command, const nlohmann::json& value,
                            std::string_view expected) {
  return invalid_args_text(key, command, fmt("invalid type: {}, expected {}", json_excerpt(value), expected));
}

namespace {

// The argument's JSON string, nothing for an absent optional one, or the
// argument error text.
Result<const nlohmann::json*> find_string_arg(const CommandRequest& request, std::string_view command,
                                              std::string_view key, ArgNeed need) {
  // A bytes body has no keys at all, so every key lookup fails with the bytes-payload text.
  if (std::holds_alternative<std::vector<std::uint8_t>>(request.args)) {
    return fail(bytes_payload_text(key, command));
  }
  const auto& args = std::get<nlohmann::json>(request.args);
  const nlohmann::json* value = nullptr;
  if (args.is_object()) {
    if (auto found = args.find(key); found != args.end()) {
      value = &*found;
    }
  }
  // Arguments that are not an object count as missing the key. A null counts as absent only for an
  // optional key; for a required key it reaches the type check and fails as "null".
  if (value == nullptr || (value->is_null() && need == ArgNeed::optional)) {
    if (need == ArgNeed::optional) {
      return nullptr;
    }
    return fail(missing_key_text(key, command));
  }
  if (!value->is_string()) {
    return fail(wrong_type_text(key, command, *value, "a string"));
  }
  return value;
}

}  // namespace

// Copies the string, leaving the request's arguments as they were.
Result<std::optional<std::string>> command_arg(const CommandRequest& request, std::string_view command,
                                               std::string_view key, ArgNeed need) {
  auto found = find_string_arg(request, command, key, need);
  if (!found) {
    return fail(found.error());
  }
  if (*found == nullptr) {
    return std::optional<std::string>{};
  }
  return std::optional<std::string>((*found)->get<std::string>());
}

// Moves the string out of the request, so a later read of the same key sees a moved-from string.
Result<std::optional<std::string>> take_command_arg(CommandRequest& request, std::string_view command,
                                                    std::string_view key, ArgNeed need) {
  auto found = find_string_arg(request, command, key, need);
  if (!found) {
    return fail(found.error());
  }
  if (*found == nullptr) {
    return std::optional<std::string>{};
  }
  // The arguments belong to the request, which the caller owns.
  auto& text = const_cast<nlohmann::json*>(*found)->get_ref<std::string&>();
  return std::optional<std::string>(std::move(text));
}

}  // namespace platform
