/*
 * Turns a call's body into command arguments, chosen by its Content-Type: an octet-stream body
 * stays raw bytes, an empty body becomes JSON null, and any other body must parse as JSON, whose
 * failure text is passed on.
 */
#include "platform/call_args.hpp"

#include <string>

#include "platform/ascii.hpp"
#include "platform/detail/call_json.hpp"

namespace platform {

namespace {

using nlohmann::json;

constexpr std::string_view kOctetStream = "application/octet-stream";

// The media type of a Content-Type value, lower case, without parameters or blanks.
std::string media_type(std::string_view content_type) {
  // Parameters after ';' are cut, spaces and tabs are trimmed, and case is lowered: "
  // Application/Octet-Stream ; q=1" becomes "application/octet-stream".
  std::string_view type = content_type.substr(0, content_type.find(';'));
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) {
    type.remove_prefix(1);
  }
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) {
    type.remove_suffix(1);
  }
  return ascii_lower(type);
}

}  // namespace

Result<CommandArgs> call_args_from_body(std::string_view content_type, std::vector<std::uint8_t> body) {
  if (media_type(content_type) == kOctetStream) {
    return CommandArgs(std::move(body));
  }
  // Any other media type, or none, is read as JSON.
  if (body.empty()) {
    return CommandArgs(json());
  }
  Result<json> value = detail::call_json(std::move(body));
  if (!value) {
    return fail(std::move(value.error()));
  }
  return CommandArgs(std::move(*value));
}

}  // namespace platform
