#pragma once
// A page call's body as command arguments. Pure: runs on any thread, so that
// the backend can parse a large body away from the main loop.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/command.hpp"
#include "platform/result.hpp"

namespace platform {

// Deeper JSON is refused before the tree beneath it is built, so a small
// body cannot make the shell build a huge tree or recurse without bound.
inline constexpr std::size_t MAX_CALL_JSON_DEPTH = 128;

// "application/octet-stream" (any case, parameters ignored): the raw bytes.
// Anything else is JSON text, an empty body being JSON null; a body that is
// no JSON, or nests arrays and objects deeper than MAX_CALL_JSON_DEPTH, is
// the argument error text.
[[nodiscard]] Result<CommandArgs> call_args_from_body(std::string_view content_type, std::vector<std::uint8_t> body);

}  // namespace platform
