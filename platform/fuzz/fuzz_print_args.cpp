// The print command's arguments ("impressora", "titulo", "dados") through the
// checks that run before "lp" is started: the printer-name rule, the job
// title and the strict Base64 of the data, checked whole and decoded in
// pieces as it goes to "lp". Nothing is printed.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command_constants.hpp"
#include "commands/printer_names.hpp"
#include "commands/raw_print.hpp"
#include "platform/base64.hpp"
#include "platform/text.hpp"

namespace {

bool control_free_utf8(std::string_view text, std::size_t& characters) {
  characters = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
    if (i + length > text.size()) return false;
    if (lead < 0x20 || lead == 0x7f) return false;
    if (lead == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f) return false;
    i += length;
    ++characters;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string impressora = input.ConsumeRandomLengthString();
  const bool has_title = input.ConsumeBool();
  const std::string titulo = input.ConsumeRandomLengthString();
  const std::string dados = input.ConsumeRemainingBytesAsString();

  if (quandor::commands::printer_name_ok(impressora)) {
    // What reaches "lp" as its printer: one argument, never an option.
    const std::string printer(platform::trim_white_space(impressora));
    if (printer.empty() || printer.front() == '-' || printer.size() > quandor::commands::MAX_PRINTER_NAME_BYTES)
      std::abort();
    auto args = quandor::commands::lp_arguments(printer, "t");
    if (args.size() != 6 || args[0] != "-d" || args[1] != printer) std::abort();
  }

  const std::string title = quandor::commands::print_title(has_title ? std::optional(titulo) : std::nullopt);
  std::size_t characters = 0;
  if (title.empty() || platform::utf8_lossy(title) != title || !control_free_utf8(title, characters) ||
      characters > quandor::commands::MAX_TITLE_CHARS)
    std::abort();

  // The data as the command takes it: the whole text checked first, then
  // decoded in pieces; both must agree with decoding it at once.
  const std::string_view trimmed = platform::trim_white_space(dados);
  auto checked = platform::base64_decoded_size(trimmed);
  auto whole = platform::base64_decode(trimmed);
  if (checked.has_value() != whole.has_value()) std::abort();
  if (!checked) {
    if (checked.error() != whole.error()) std::abort();
    return 0;
  }
  if (*checked != whole->size()) std::abort();
  platform::Base64Decoder decoder(trimmed);
  std::vector<std::uint8_t> chunk(3 + trimmed.size() % 61);
  std::vector<std::uint8_t> pieces;
  for (std::size_t made = 0; (made = decoder.decode_into(chunk)) != 0;) {
    if (made > chunk.size()) std::abort();
    pieces.insert(pieces.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(made));
  }
  if (pieces != *whole) std::abort();
  // Strict Base64: one text per byte sequence, so it encodes back unchanged.
  if (platform::base64_encode(std::string_view(reinterpret_cast<const char*>(whole->data()), whole->size())) != trimmed)
    std::abort();
  return 0;
}
