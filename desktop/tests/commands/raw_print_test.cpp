// Raw printing: the title, the checks before "lp", and how "lp" ends.
#include <gtest/gtest.h>

#include "commands/raw_print.hpp"
#include "tool_stubs.hpp"

namespace {

using namespace quandor::commands;
using namespace std::chrono_literals;
using quandor::testing::EnvOverride;
using quandor::testing::read_file;
using quandor::testing::TempFolder;
using quandor::testing::write_tool;

// Concatenates `piece` `times` times. A count of zero or below gives an empty string.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += piece;
  }
  return out;
}

// titulo is the optional title handed to print_title, and title is the text expected back.
struct TitleRow {
  std::string name;
  std::optional<std::string> titulo;
  std::string title;
};

class PrintTitle : public ::testing::TestWithParam<TitleRow> {};

// Controls are removed first, C1 ones such as U+0085 included. An empty result falls back to
// "Vorlix", blanks alone are kept, and the rest is cut to 80 characters, not bytes. Example: "\n",
// 79 "b", "\tcd" loses both controls, which leaves 81 characters, so the cut keeps 79 "b" and "c".
// Two-byte and four-byte characters are cut by count as well.
TEST_P(PrintTitle, CleansAndCuts) { EXPECT_EQ(print_title(GetParam().titulo), GetParam().title); }

INSTANTIATE_TEST_SUITE_P(
    Rows, PrintTitle,
    ::testing::Values(TitleRow{"absent", std::nullopt, "Vorlix"}, TitleRow{"empty", "", "Vorlix"},
                      TitleRow{"controls_only", "\t\r\n\x01\u0085", "Vorlix"}, TitleRow{"blanks_stay", "   ", "   "},
                      TitleRow{"hundred_chars", std::string(100, 'a'), std::string(80, 'a')},
                      TitleRow{"controls_do_not_count", "\n" + std::string(79, 'b') + "\tcd",
                               std::string(79, 'b') + "c"},
                      TitleRow{"accented_cut_at_characters", repeat("é", 100), repeat("é", 80)},
                      TitleRow{"astral_cut_at_characters", repeat("\U0001F9FE", 81), repeat("\U0001F9FE", 80)},
                      TitleRow{"mixed", "Pedido 12\n— Caixa\u0090 1", "Pedido 12— Caixa 1"}),
    [](const auto& info) { return info.param.name; });

// The title goes through as a single argument right after "-t", with its quotes untouched. The
// time-limit text gives the limit in whole seconds.
TEST(LpArguments, SixInOrder) {
  EXPECT_EQ(lp_arguments("Caixa 1", "a \"b\" c"),
            (std::vector<std::string>{"-d", "Caixa 1", "-o", "raw", "-t", "a \"b\" c"}));
  EXPECT_EQ(lp_time_limit_text(60s), "lp: nao respondeu em 60 s");
}

// A stand-in "lp" on the search path: it records its arguments and input,
// and answers as the test says.
class PrintRawJob : public ::testing::Test {
 protected:
  // The script writes each argument on its own line to the args file, copies its whole input to
  // the input file, then runs `then`, which decides how lp ends.
  void stub_lp(const std::string& then) {
    write_tool(tools_.path() / "lp", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + args_file() +
                                         "'\ncat > '" + input_file() + "'\n" + then);
  }
  std::string args_file() const { return (tools_.path() / "args").string(); }
  std::string input_file() const { return (tools_.path() / "input").string(); }
  // The args file is the first thing the script writes, so its existence shows lp was started.
  bool lp_ran() const { return std::filesystem::exists(args_file()); }

  // tools_ is declared before path_, so the folder exists when PATH is built from it, and PATH is
  // restored before the folder is removed.
  TempFolder tools_{"lp-stub"};
  EnvOverride path_{"PATH", tools_.path().string() + ":/usr/bin:/bin"};
};

TEST_F(PrintRawJob, RefusalsComeBeforeLpInTheirOrder) {
  stub_lp("exit 0");
  struct Row {
    PrintJobArgs args;
    std::string text;
  };
  // "AAAA" is three zero bytes: 699,051 groups are 2,097,153 bytes.
  const std::string too_big_b64 = repeat("AAAA", 699051);
  // Base64 is read strictly. Blanks are allowed only around the data, not inside it. Padding must
  // be present and not surplus, only the standard alphabet is accepted, and the unused low bits of
  // the last symbol must be zero. Data that is blank after trimming counts as nothing to print.
  const std::vector<Row> rows = {
      {{"-Caixa", "%%%", std::nullopt}, "nome de impressora invalido"},  // the name is tested first
      {{" -x", "QUJD", std::nullopt}, "nome de impressora invalido"},
      {{"Caixa", "QU\nJD", std::nullopt}, "os dados da impressao vieram estragados"},
      {{"Caixa", "QUI", std::nullopt}, "os dados da impressao vieram estragados"},    // padding missing
      {{"Caixa", "-_-_", std::nullopt}, "os dados da impressao vieram estragados"},   // URL-safe
      {{"Caixa", "AB==", std::nullopt}, "os dados da impressao vieram estragados"},   // stray low bits
      {{"Caixa", "QUJD=", std::nullopt}, "os dados da impressao vieram estragados"},  // surplus "="
      {{"Caixa", "", std::nullopt}, "nada para imprimir"},
      {{"Caixa", " \n\t ", std::nullopt}, "nada para imprimir"},
      {{"Caixa", too_big_b64, std::nullopt}, "impressao grande demais (mais de 2 MB)"},
  };
  for (const auto& row : rows) {
    auto result = print_raw_job(row.args);
    ASSERT_FALSE(result.has_value()) << row.text;
    EXPECT_EQ(result.error().text, row.text);
    // No refusal here is marked as aborted.
    EXPECT_FALSE(result.error().aborted);
  }
  EXPECT_FALSE(lp_ran()) << "a refused print must start no lp";
}

TEST_F(PrintRawJob, TrimmedNameCleanTitleAndTheDecodedBytes) {
  stub_lp("exit 0");
  // Blanks and line breaks around the Base64 are fine.
  auto result = print_raw_job({"  Caixa 1\n", "\n G0BPbOEKHVYA \r\n", "Pedido\t7"});
  ASSERT_TRUE(result.has_value()) << result.error().text;
  // Twelve Base64 characters decode to 9 bytes, and the result is the count of bytes handed to lp.
  EXPECT_EQ(*result, 9u);
  // The name arrives with its blanks and line break trimmed, and the title with its tab removed.
  EXPECT_EQ(read_file(args_file()), "-d\nCaixa 1\n-o\nraw\n-t\nPedido7\n");
  // The length 9 is given because the decoded bytes end in a zero byte, which a plain literal
  // would cut off.
  EXPECT_EQ(read_file(input_file()), std::string("\x1b@Ol\xe1\n\x1dV\0", 9));
}

TEST_F(PrintRawJob, ExactlyTheLimitIsPrinted) {
  stub_lp("exit 0");
  // 699,050 "AAAA" groups give 2,097,150 bytes and "AAA=" gives two more, 2,097,152 in all. The
  // refused case above is one byte over this.
  auto result = print_raw_job({"Caixa", repeat("AAAA", 699050) + "AAA=", std::nullopt});
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(*result, MAX_PRINT_BYTES);
  EXPECT_EQ(std::filesystem::file_size(input_file()), MAX_PRINT_BYTES);
  // Without a title, "Vorlix" is passed.
  EXPECT_EQ(read_file(args_file()), "-d\nCaixa\n-o\nraw\n-t\nVorlix\n");
}

TEST_F(PrintRawJob, UnsuccessfulLpGivesItsTrimmedErrorOutput) {
  // lp's stderr is trimmed at both ends, the tab and the final newline included, and follows the
  // fixed prefix.
  stub_lp("printf '  \\tlp: Error - sem papel \\n' >&2; exit 1");
  auto refused = print_raw_job({"Caixa", "QUJD", std::nullopt});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "a impressora recusou: lp: Error - sem papel");

  // kill -9 ends the script by a signal with nothing on stderr, so the prefix stands alone.
  stub_lp("kill -9 $$");
  auto killed = print_raw_job({"Caixa", "QUJD", std::nullopt});
  ASSERT_FALSE(killed.has_value());
  EXPECT_EQ(killed.error().text, "a impressora recusou: ");

  // An invalid byte on stderr is replaced, not dropped.
  stub_lp("printf 'x\\377\\n' >&2; exit 2");
  auto lossy = print_raw_job({"Caixa", "QUJD", std::nullopt});
  ASSERT_FALSE(lossy.has_value());
  EXPECT_EQ(lossy.error().text, "a impressora recusou: x\xef\xbf\xbd");
}

TEST_F(PrintRawJob, LpThatEndsBeforeReadingMeetsABrokenPipe) {
  // lp exits without reading. 100,000 groups are 300,000 bytes, so the write of the input fails,
  // and that failure is reported instead of lp's own stderr.
  write_tool(tools_.path() / "lp", "echo 'lp: Error - no such queue' >&2; exit 1");
  auto result = print_raw_job({"Caixa", repeat("AAAA", 100000), std::nullopt});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "lp: Broken pipe");
}

TEST_F(PrintRawJob, LpThatNeitherReadsNorEndsMeetsTheTimeLimit) {
  // lp neither reads nor ends. With a 1 s limit the reply names the limit, and the 20 s bound
  // shows the blocked write does not keep the call running far past it.
  write_tool(tools_.path() / "lp", "exec sleep 60");
  auto begin = std::chrono::steady_clock::now();
  auto result = print_raw_job({"Caixa", repeat("AAAA", 100000), std::nullopt}, 1s);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "lp: nao respondeu em 1 s");
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
}

TEST_F(PrintRawJob, LpMissingFromThePath) {
  // A second override narrows PATH to the tool folder, where this test writes no lp.
  EnvOverride path("PATH", tools_.path().string());
  auto result = print_raw_job({"Caixa", "QUJD", std::nullopt});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "lp: No such file or directory");
}

}  // namespace
