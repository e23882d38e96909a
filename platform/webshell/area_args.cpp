// Argument reading for the shell's own page commands.
#include "area_args.hpp"

#include <cmath>

#include "platform/braces.hpp"

namespace platform::detail {

Result<const nlohmann::json*> AreaArgs::find(std::string_view key) const {
  // A bytes payload fails for every key, since it has no members.
  if (std::holds_alternative<std::vector<std::uint8_t>>(request_.args)) {
    return fail(bytes_payload_text(key, request_.command));
  }
  const auto& args = std::get<nlohmann::json>(request_.args);
  // Arguments that are not an object, such as an array, read as if every key were absent.
  if (!args.is_object()) {
    return static_cast<const nlohmann::json*>(nullptr);
  }
  auto found = args.find(key);
  // A member that is JSON null counts as absent, so callers cannot tell null from missing.
  if (found == args.end() || found->is_null()) {
    return static_cast<const nlohmann::json*>(nullptr);
  }
  return &*found;
}

Result<const nlohmann::json*> AreaArgs::required(std::string_view key) const {
  auto found = find(key);
  // A `find` error passes through unchanged; only a successful lookup that found nothing becomes
  // the missing-key error.
  if (found && *found == nullptr) {
    return fail(missing_key_text(key, request_.command));
  }
  return found;
}

Result<std::string> AreaArgs::text(std::string_view key) const {
  AREA_TRY(value, required(key));
  // No coercion: a number or boolean where a string is expected is a type error.
  if (!value->is_string()) {
    return fail(wrong_type_text(key, request_.command, *value, "a string"));
  }
  return value->get<std::string>();
}

Result<std::optional<std::string>> AreaArgs::optional_text(std::string_view key) const {
  AREA_TRY(value, find(key));
  // Absent or null gives an empty optional, but a present value of the wrong kind is still an
  // error.
  if (value == nullptr) {
    return std::optional<std::string>{};
  }
  if (!value->is_string()) {
    return fail(wrong_type_text(key, request_.command, *value, "a string"));
  }
  return std::optional<std::string>(value->get<std::string>());
}

Result<bool> AreaArgs::flag(std::string_view key) const {
  AREA_TRY(value, required(key));
  if (!value->is_boolean()) {
    return fail(wrong_type_text(key, request_.command, *value, "a boolean"));
  }
  return value->get<bool>();
}

Result<std::optional<bool>> AreaArgs::optional_flag(std::string_view key) const {
  AREA_TRY(value, find(key));
  if (value == nullptr) {
    return std::optional<bool>{};
  }
  if (!value->is_boolean()) {
    return fail(wrong_type_text(key, request_.command, *value, "a boolean"));
  }
  return std::optional<bool>(value->get<bool>());
}

Result<double> AreaArgs::number(std::string_view key) const {
  AREA_TRY(value, required(key));
  // Integers and floats both pass and come back as double; non-finite values are refused.
  if (!value->is_number() || !std::isfinite(value->get<double>())) {
    return fail(wrong_type_text(key, request_.command, *value, "a number"));
  }
  return value->get<double>();
}

std::string AreaArgs::invalid_value(std::string_view key, const nlohmann::json& value,
                                    std::string_view expected) const {
  std::string excerpt = json_excerpt(value);
  if (value.is_string()) {
    // For a string the excerpt also gets its JSON-quoted form, with invalid UTF-8 replaced so the
    // dump cannot throw.
    excerpt += ' ' + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return invalid_args_text(key, request_.command, fill_braces("invalid value: {}, expected {}", {excerpt, expected}));
}

Result<std::int64_t> AreaArgs::integer_of(std::string_view key, const nlohmann::json& value, std::int64_t min,
                                          std::int64_t max) const {
  if (!value.is_number_integer()) {
    return fail(wrong_type_text(key, request_.command, value, "an integer"));
  }
  // Unsigned values are compared as uint64 against `max` only, so one above the int64 range fails
  // here without turning negative.
  const bool fits = value.is_number_unsigned() ? value.get<std::uint64_t>() <= static_cast<std::uint64_t>(max)
                                               : value.get<std::int64_t>() >= min && value.get<std::int64_t>() <= max;
  // The second test catches unsigned values below `min`: 0 with a minimum of 1 fits `max` but
  // fails here; `!fits` short-circuits first, so an out-of-range unsigned value is never read as
  // int64.
  if (!fits || value.get<std::int64_t>() < min) {
    // With no upper bound the wording is open-ended, e.g. "an integer of at least 1".
    std::string range = max == std::numeric_limits<std::int64_t>::max()
                            ? fill_braces("an integer of at least {}", {std::to_string(min)})
                            : fill_braces("an integer from {} to {}", {std::to_string(min), std::to_string(max)});
    return fail(invalid_value(key, value, range));
  }
  return value.get<std::int64_t>();
}

Result<std::int64_t> AreaArgs::integer(std::string_view key, std::int64_t min, std::int64_t max) const {
  AREA_TRY(value, required(key));
  return integer_of(key, *value, min, max);
}

Result<std::optional<std::int64_t>> AreaArgs::optional_integer(std::string_view key, std::int64_t min,
                                                               std::int64_t max) const {
  AREA_TRY(value, find(key));
  if (value == nullptr) {
    return std::optional<std::int64_t>{};
  }
  AREA_TRY(number, integer_of(key, *value, min, max));
  return std::optional<std::int64_t>(number);
}

Result<ResourceId> AreaArgs::rid(std::string_view key) const {
  // Zero and negative ids are refused with the range error.
  AREA_TRY(number, integer(key, 1, std::numeric_limits<std::int64_t>::max()));
  return static_cast<ResourceId>(number);
}

Result<std::optional<ResourceId>> AreaArgs::optional_rid(std::string_view key) const {
  AREA_TRY(number, optional_integer(key, 1, std::numeric_limits<std::int64_t>::max()));
  if (!number) {
    return std::optional<ResourceId>{};
  }
  return std::optional<ResourceId>(static_cast<ResourceId>(*number));
}

// An empty array gives an empty list; the first bad item stops the read with an error naming the
// list's key.
Result<std::vector<ResourceId>> AreaArgs::rid_list(std::string_view key) const {
  AREA_TRY(value, required(key));
  if (!value->is_array()) {
    return fail(wrong_type_text(key, request_.command, *value, "a sequence"));
  }
  std::vector<ResourceId> out;
  for (const nlohmann::json& item : *value) {
    AREA_TRY(number, integer_of(key, item, 1, std::numeric_limits<std::int64_t>::max()));
    out.push_back(static_cast<ResourceId>(number));
  }
  return out;
}

Result<std::vector<std::string>> AreaArgs::text_list(std::string_view key) const {
  AREA_TRY(value, required(key));
  if (!value->is_array()) {
    return fail(wrong_type_text(key, request_.command, *value, "a sequence"));
  }
  std::vector<std::string> out;
  for (const nlohmann::json& item : *value) {
    // Items are not coerced: a non-string item fails the whole list.
    if (!item.is_string()) {
      return fail(wrong_type_text(key, request_.command, item, "a string"));
    }
    out.push_back(item.get<std::string>());
  }
  return out;
}

Result<nlohmann::json> AreaArgs::value(std::string_view key) const {
  AREA_TRY(found, find(key));
  // Absent and null members both come back as JSON null.
  return found != nullptr ? *found : nlohmann::json();
}

}  // namespace platform::detail
