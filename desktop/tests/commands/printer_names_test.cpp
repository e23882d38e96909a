// Printer-name rule, comparison form and the line reader of tool output.
#include <gtest/gtest.h>

#include "commands/printer_names.hpp"

namespace {

using quandor::commands::normalize_printer_name;
using quandor::commands::printer_name_ok;
using quandor::commands::TrimmedLines;

// Calls next() until it returns empty and collects each line; every TrimmedLines row uses it.
std::vector<std::string> all_lines(std::string_view text) {
  std::vector<std::string> lines;
  TrimmedLines reader(text);
  while (auto line = reader.next()) {
    lines.push_back(*line);
  }
  return lines;
}

struct LinesRow {
  std::string name;
  std::string text;
  std::vector<std::string> lines;
};

class TrimmedLinesTest : public ::testing::TestWithParam<LinesRow> {};

// The rows expect trimming of ASCII and Unicode white space (U+00A0, U+2003, U+3000), lines that
// end up empty dropped, duplicates kept, and splitting on LF only, so a CR at a line's end is
// trimmed while one inside a line stays.
TEST_P(TrimmedLinesTest, GivesTheBareNonEmptyLines) { EXPECT_EQ(all_lines(GetParam().text), GetParam().lines); }

INSTANTIATE_TEST_SUITE_P(
    Rows, TrimmedLinesTest,
    ::testing::Values(LinesRow{"empty", "", {}}, LinesRow{"blank_lines_only", "\n  \n\t\r\n", {}},
                      LinesRow{"final_break", "Caixa\nEscritorio\n", {"Caixa", "Escritorio"}},
                      LinesRow{"no_final_break", "Caixa\nEscritorio", {"Caixa", "Escritorio"}},
                      LinesRow{"crlf_and_blanks", "  Caixa 1 \r\n\r\n\tEscritorio\r\n", {"Caixa 1", "Escritorio"}},
                      LinesRow{"duplicates_kept", "A\nA\n", {"A", "A"}},
                      LinesRow{"unicode_white_space", "\u00a0Térmica\u2003\n\u3000\n", {"Térmica"}},
                      LinesRow{"lone_cr_inside_stays", "a\rb\n", {"a\rb"}}),
    [](const auto& info) { return info.param.name; });

struct NameRow {
  std::string name;
  std::string text;
  bool ok;
};

class PrinterNameRule : public ::testing::TestWithParam<NameRow> {};

// The rows expect refusal for empty or blank-only names, a dash first even after leading blanks,
// and C0 or C1 controls, DEL or NUL anywhere; the limit is 256 bytes after trimming, counted in
// bytes rather than characters.
TEST_P(PrinterNameRule, AcceptsOrRefuses) { EXPECT_EQ(printer_name_ok(GetParam().text), GetParam().ok); }

INSTANTIATE_TEST_SUITE_P(Rows, PrinterNameRule,
                         ::testing::Values(NameRow{"empty", "", false}, NameRow{"blanks_only", "   ", false},
                                           NameRow{"dash_first", "-x", false}, NameRow{"blank_then_dash", " -x", false},
                                           NameRow{"tab_inside", "a\tb", false},
                                           NameRow{"nel_inside", "a\u0085b", false},
                                           NameRow{"c1_first", "\u0080a", false},
                                           NameRow{"delete_inside",
                                                   "a\x7f"
                                                   "b",
                                                   false},
                                           NameRow{"nul_inside", std::string("a\0b", 3), false},
                                           NameRow{"bytes_256", std::string(256, 'x'), true},
                                           NameRow{"bytes_257", std::string(257, 'x'), false},
                                           NameRow{"bytes_256_after_trim", "  " + std::string(256, 'x') + "\n", true},
                                           NameRow{"two_byte_chars_256",
                                                   [] {
                                                     // 128 two-byte characters make exactly 256 bytes,
                                                     // which is at the limit.
                                                     std::string s;
                                                     for (int i = 0; i < 128; ++i) s += "é";
                                                     return s;
                                                   }(),
                                                   true},
                                           NameRow{"two_byte_chars_257",
                                                   "x" +
                                                       [] {
                                                         // One ASCII byte plus the same 256 bytes makes 257,
                                                         // one over the limit.
                                                         std::string s;
                                                         for (int i = 0; i < 128; ++i) s += "é";
                                                         return s;
                                                       }(),
                                                   false},
                                           NameRow{"underscore", "_", true}, NameRow{"dash_inside", "a-b", true},
                                           NameRow{"slash_colon_blanks", "Caixa 1/a:b", true},
                                           NameRow{"u00a0_inside_ok", "a\u00a0b", true},
                                           NameRow{"u00a1_not_control", "\u00a1", true}),
                         [](const auto& info) { return info.param.name; });

// The comparison form lowercases, non-ASCII included, where one character may become two, and
// drops spaces, underscores and dashes; dots and other white space such as tabs stay, and a name
// made only of dropped characters becomes empty.
TEST(NormalizePrinterName, LowerCasesAndDropsBlanksUnderscoresAndDashes) {
  EXPECT_EQ(normalize_printer_name("HP_LaserJet Pro-400"), "hplaserjetpro400");
  EXPECT_EQ(normalize_printer_name("Caixa.1"), "caixa.1");  // the dot stays
  EXPECT_EQ(normalize_printer_name("A\tB"), "a\tb");        // other white space stays
  EXPECT_EQ(normalize_printer_name("İ"), "i\u0307");        // one character may become two
  EXPECT_EQ(normalize_printer_name("TÉRMICA"), "térmica");
  EXPECT_EQ(normalize_printer_name("_- "), "");
}

}  // namespace
