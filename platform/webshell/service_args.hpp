#pragma once
// Reading the arguments of a shell service's command.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/braces.hpp"
#include "platform/command.hpp"

namespace platform::detail {

// The object of JSON arguments, or none for bytes or another JSON value.
inline const nlohmann::json* args_object(const ServiceRequest& request) {
  const auto* json = std::get_if<nlohmann::json>(&request.args);
  return json != nullptr && json->is_object() ? json : nullptr;
}

// A text argument: absent (missing or null), the text, or an error.
inline Result<std::optional<std::string>> text_arg(const ServiceRequest& request, std::string_view key) {
  const nlohmann::json* object = args_object(request);
  if (object == nullptr) {
    return std::optional<std::string>{};
  }
  auto found = object->find(key);
  if (found == object->end() || found->is_null()) {
    return std::optional<std::string>{};
  }
  if (!found->is_string()) {
    return fail(fill_braces("invalid argument `{}` of the command `{}`: expected a text", {key, request.command}));
  }
  return std::optional<std::string>(found->get<std::string>());
}

inline Result<std::string> required_text_arg(const ServiceRequest& request, std::string_view key) {
  Result<std::optional<std::string>> value = text_arg(request, key);
  if (!value) {
    return fail(value.error());
  }
  if (!*value) {
    return fail(fill_braces("argument `{}` of the command `{}` is missing", {key, request.command}));
  }
  return std::move(**value);
}

}  // namespace platform::detail
