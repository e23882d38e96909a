/*
 * Sends Base64 receipt data to a print queue as a raw "lp" job. imprimir_termica reads
 * "impressora", "dados" and the optional "titulo" on the calling thread, and answers at once with
 * the first argument error. Otherwise it runs a PrintJob on the blocking pool. print_raw_job
 * checks the printer name and the whole Base64 text before "lp" starts, then streams decoded
 * chunks into its input. A job error marked aborted is rethrown for the runtime to report, other
 * errors become reply texts, and success answers the decoded byte count.
 */
#include "commands/raw_print.hpp"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "commands/printer_names.hpp"
#include "platform/base64.hpp"
#include "platform/braces.hpp"
#include "platform/process.hpp"
#include "platform/shell.hpp"
#include "platform/text.hpp"

namespace quandor::commands {

namespace {

// Names this command in the argument errors sent back to the page.
constexpr std::string_view kCommand = "imprimir_termica";

// Decoded bytes made at a time while "lp" takes them: the pipe's own size.
constexpr std::size_t kDecodeChunkBytes = 64 * 1024;

// Bytes in the UTF-8 character that starts with `lead` (valid text only).
std::size_t utf8_length(unsigned char lead) {
  // Worked values: lead 0x41 gives 1, 0xc3 gives 2, 0xe2 gives 3, 0xf0 gives 4. A continuation
  // byte (0x80 to 0xbf) would also give 2, which is why only valid text may come in.
  if (lead < 0x80) {
    return 1;
  }
  if (lead >= 0xf0) {
    return 4;
  }
  if (lead >= 0xe0) {
    return 3;
  }
  return 2;
}

bool is_control(std::string_view character) {
  // Needs a non-empty view. A single byte counts as a control when it is a C0 control or DEL. A
  // two-byte character counts when it encodes U+0080 to U+009F, that is 0xc2 followed by 0x80 to
  // 0x9f.
  const auto first = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) {
    return first < 0x20 || first == 0x7f;
  }
  return character.size() == 2 && first == 0xc2 && static_cast<unsigned char>(character[1]) <= 0x9f;
}

std::unexpected<PrintJobError> refuse(std::string text) {
  // Every refusal is a non-aborted error, so it reaches the page as its text.
  return std::unexpected(PrintJobError{std::move(text), false});
}

}  // namespace

std::string print_title(const std::optional<std::string>& titulo) {
  const std::string source = platform::utf8_lossy(titulo ? std::string_view(*titulo) : DEFAULT_PRINT_TITLE);
  std::string title;
  std::size_t kept = 0;
  // Only kept characters count toward MAX_TITLE_CHARS, so dropped controls do not shorten the
  // title: "Pedido\n12" becomes "Pedido12".
  for (std::size_t i = 0; i < source.size() && kept < MAX_TITLE_CHARS;) {
    // The min keeps a truncated sequence at the end of the text from reaching past the string.
    const std::size_t length = std::min(utf8_length(static_cast<unsigned char>(source[i])), source.size() - i);
    const std::string_view character = std::string_view(source).substr(i, length);
    i += length;
    if (!is_control(character)) {
      title += character;
      ++kept;
    }
  }
  // A title made only of control characters falls back to the default title.
  return title.empty() ? std::string(DEFAULT_PRINT_TITLE) : title;
}

std::vector<std::string> lp_arguments(std::string_view printer, std::string_view title) {
  // Each value is its own argument with no shell in between, so a title with spaces stays one
  // argument.
  return {"-d", std::string(printer), "-o", "raw", "-t", std::string(title)};
}

std::string lp_time_limit_text(std::chrono::seconds limit) {
  return platform::fill_braces("lp: nao respondeu em {} s", {std::to_string(limit.count())});
}

PrintJobResult print_raw_job(const PrintJobArgs& args, std::chrono::seconds lp_limit) {
  if (!printer_name_ok(args.impressora)) {
    return refuse("nome de impressora invalido");
  }
  // The whole text is checked before "lp" starts: "lp" creates the job
  // before it reads its input, so a bad tail found later would leave a
  // partial receipt at the printer.
  const std::string_view text = platform::trim_white_space(args.dados);
  // The decoded size of the whole text is found without decoding it. An absent size means the text
  // is malformed and is refused before anything is sent.
  auto size = platform::base64_decoded_size(text);
  if (!size) {
    return refuse("os dados da impressao vieram estragados");
  }
  if (*size == 0) {
    return refuse("nada para imprimir");
  }
  // The limit is checked on the decoded size, so an oversized job is refused before any byte is
  // decoded.
  if (*size > MAX_PRINT_BYTES) {
    return refuse("impressao grande demais (mais de 2 MB)");
  }
  const std::string title = print_title(args.titulo);
  const std::string printer(platform::trim_white_space(args.impressora));

  // Decoded while "lp" takes it, one pipe's worth at a time.
  platform::Base64Decoder decoder(text);
  // The buffer is at most 64 KiB and smaller for small jobs: a 1000-byte job gets 1002 bytes.
  std::vector<std::uint8_t> chunk(std::min(kDecodeChunkBytes, *size + 2));
  // Called repeatedly while "lp" reads. Each call overwrites `chunk`, so the view it returns is
  // only valid until the next call.
  const platform::InputSource next_piece = [&]() -> std::string_view {
    const std::size_t made = decoder.decode_into(chunk);
    return {reinterpret_cast<const char*>(chunk.data()), made};
  };
  auto run = platform::run_program_with_input(PRINT_TOOL, lp_arguments(printer, title), next_piece,
                                              {.idle_limit = std::chrono::milliseconds(lp_limit)});
  if (!run) {
    const auto& error = run.error();
    // Only an unreadable error output makes an aborted error. A timeout gets the limit text in
    // seconds, and start, write and wait failures fall through to the generic "lp: ..." refusal.
    switch (error.stage) {
      case platform::InputRunStage::no_input_stream:
        return refuse("lp sem entrada");
      case platform::InputRunStage::read_error_output:
        return std::unexpected(PrintJobError{error.message, true});
      case platform::InputRunStage::timed_out:
        return refuse(lp_time_limit_text(lp_limit));
      case platform::InputRunStage::start:
      case platform::InputRunStage::write:
      case platform::InputRunStage::wait:
        break;
    }
    return refuse(platform::fill_braces("lp: {}", {error.message}));
  }
  // A run that did not exit normally, or exited non-zero, is refused with lp's own error output,
  // trimmed.
  if (!run->exited || run->exit_status != 0) {
    const std::string said = platform::utf8_lossy(run->error_output);
    return refuse(platform::fill_braces("a impressora recusou: {}", {platform::trim_white_space(said)}));
  }
  // The count answered is the decoded size found by the early check, not a tally of bytes written.
  return *size;
}

void imprimir_termica(platform::CommandRequest request, std::chrono::seconds lp_limit) {
  // The normal entry: the same body with print_raw_job bound to the given limit.
  imprimir_termica(std::move(request), [lp_limit](const PrintJobArgs& args) { return print_raw_job(args, lp_limit); });
}

void imprimir_termica(platform::CommandRequest request, PrintJob job) {
  PrintJobArgs args;
  // Each required argument is written through its member pointer into `args`. The first one
  // missing or bad answers the request and stops.
  for (auto [key, need, into] : {std::tuple{"impressora", platform::ArgNeed::required, &args.impressora},
                                 std::tuple{"dados", platform::ArgNeed::required, &args.dados}}) {
    auto value = platform::take_command_arg(request, kCommand, key, need);
    if (!value) {
      platform::send_reply(request, std::unexpected(value.error()));
      return;
    }
    *into = std::move(**value);
  }
  auto titulo = platform::command_arg(request, kCommand, "titulo", platform::ArgNeed::optional);
  if (!titulo) {
    platform::send_reply(request, std::unexpected(titulo.error()));
    return;
  }
  args.titulo = std::move(*titulo);

  // The app is copied before `request` is moved into the completion lambda.
  const platform::ShellApp app = request.app;
  platform::start_blocking_job<platform::Result<std::size_t>>(
      app,
      [args = std::move(args), job = std::move(job)]() -> platform::Result<std::size_t> {
        auto printed = job(args);
        if (!printed && printed.error().aborted) {
          // Caught by the runtime, which describes the failure itself.
          throw std::runtime_error(printed.error().text);
        }
        if (!printed) {
          return std::unexpected(printed.error().text);
        }
        return *printed;
      },
      [request = std::move(request)](platform::Result<platform::Result<std::size_t>> outcome) {
        // There are three outcomes: the pool job failed (internal error), the job refused (its
        // text), or success (the count as a JSON number).
        if (!outcome) {
          platform::send_reply(request, std::unexpected(platform::fill_braces("erro interno: {}", {outcome.error()})));
        } else if (!*outcome) {
          platform::send_reply(request, std::unexpected(outcome->error()));
        } else {
          platform::send_reply(request, nlohmann::json(**outcome));
        }
      });
}

}  // namespace quandor::commands
