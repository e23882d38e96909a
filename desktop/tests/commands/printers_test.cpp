// "impressoras": names, the thermal printer and the default destination.
#include <gtest/gtest.h>

#include "commands/printers.hpp"
#include "tool_stubs.hpp"

namespace {

using namespace quandor::commands;
using quandor::testing::EnvOverride;
using quandor::testing::TempFolder;
using quandor::testing::write_tool;

// One row per case: the gtest suffix name, the printer names in listing order, and the name
// thermal_printer is expected to pick, or none.
struct ThermalRow {
  std::string name;
  std::vector<std::string> printers;
  std::optional<std::string> thermal;
};

class ThermalPrinter : public ::testing::TestWithParam<ThermalRow> {};

// The rows show that the keyword match ignores case, accented capitals included, and that the pick
// comes back spelled exactly as listed, not lowered or trimmed.
TEST_P(ThermalPrinter, FirstListedNameWithAKeyword) {
  EXPECT_EQ(thermal_printer(GetParam().printers), GetParam().thermal);
}

// In "list_order_decides" both "Receipt A" and "EPSON TM-T20" carry a keyword, and the earlier one
// in the list wins, so position in the list decides, not which keyword matched. "escpos_forms"
// shows the same with two names that both match.
INSTANTIATE_TEST_SUITE_P(
    Rows, ThermalPrinter,
    ::testing::Values(ThermalRow{"epson_tm_t20", {"EPSON TM-T20"}, "EPSON TM-T20"},
                      ThermalRow{"epson_underscore", {"epson_tm_t88"}, "epson_tm_t88"},
                      ThermalRow{"pos_80c", {"POS-80C"}, "POS-80C"},
                      ThermalRow{"accented_capitals", {"Impressora TÉRMICA"}, "Impressora TÉRMICA"},
                      ThermalRow{"receipt_80mm", {"Receipt 80mm thermal"}, "Receipt 80mm thermal"},
                      ThermalRow{"office_laser_is_not", {"Office Laser"}, std::nullopt},
                      ThermalRow{"list_order_decides", {"Office Laser", "Receipt A", "EPSON TM-T20"}, "Receipt A"},
                      ThermalRow{"spelled_as_listed", {"Caixa Térmica"}, "Caixa Térmica"},
                      ThermalRow{"escpos_forms", {"Generic ESC/POS", "escpos2"}, "Generic ESC/POS"},
                      ThermalRow{"empty_list", {}, std::nullopt}),
    [](const auto& info) { return info.param.name; });

// One row per case: the text the default-destination run printed and the destination
// parse_default_destination should read from it.
struct DefaultRow {
  std::string name;
  std::string output;
  std::optional<std::string> destination;
};

class DefaultDestination : public ::testing::TestWithParam<DefaultRow> {};

// The piece runs from the first colon to the next colon or the end and is trimmed at both ends. An
// empty piece or no colon gives none. "a:b:c" gives "b", "x: : y" gives none, and inner line
// breaks survive, as in "Caixa 1\nmore".
TEST_P(DefaultDestination, IsTheTrimmedPieceAfterTheFirstColon) {
  EXPECT_EQ(parse_default_destination(GetParam().output), GetParam().destination);
}

INSTANTIATE_TEST_SUITE_P(Rows, DefaultDestination,
                         ::testing::Values(DefaultRow{"named", "system default destination: Caixa\n", "Caixa"},
                                           DefaultRow{"none", "no system default destination\n", std::nullopt},
                                           DefaultRow{"empty_between_colons", "x: : y", std::nullopt},
                                           DefaultRow{"a_b_c", "a:b:c", "b"},
                                           DefaultRow{"empty_output", "", std::nullopt},
                                           DefaultRow{"to_the_end_over_lines", "d: Caixa 1\nmore\n", "Caixa 1\nmore"},
                                           DefaultRow{"invalid_bytes_replaced", "d: Caixa\xff\n", "Caixa\xef\xbf\xbd"}),
                         [](const auto& info) { return info.param.name; });

// printer_names splits on line breaks, drops a trailing "\r" and surrounding blanks, and skips
// empty lines. It keeps duplicates in their order and replaces an invalid byte with the
// replacement sequence shown.
TEST(PrinterList, NamesInOrderAndAnObjectWithNulls) {
  EXPECT_EQ(printer_names(" Caixa\r\n\nEscritorio\n Caixa \n\xff\n"),
            (std::vector<std::string>{"Caixa", "Escritorio", "Caixa", "\xef\xbf\xbd"}));
  // With no names, no default and no thermal pick, the object still has all three keys: an empty
  // array and two nulls.
  EXPECT_EQ(printer_list_json({}).dump(), R"({"lista":[],"padrao":null,"termica":null})");
  // The three pieces are the names, the default and the thermal name, in that order.
  EXPECT_EQ(printer_list_json({{"A", "POS80"}, "A", "POS80"}).dump(),
            R"({"lista":["A","POS80"],"padrao":"A","termica":"POS80"})");
}

// An empty folder is the whole search path, so the listing tool cannot be started, and that start
// error becomes the reply.
TEST(Impressoras, ListingToolMissingFromThePath) {
  TempFolder empty("no-tools");
  EnvOverride path("PATH", empty.path().string());
  auto reply = impressoras();
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "lpstat: No such file or directory");
}

TEST(Impressoras, UsesOutputOfAFailingListingAndSurvivesAMissingDefaultRun) {
  // A listing tool that fails after printing, and refuses "-d" by failing to
  // print anything there: the output counts, the status never.
  TempFolder tools("lpstat-stub");
  // Run with "-e", the script prints two names, writes noise to stderr and exits 1. Any other run
  // prints a default line and exits 2. The reply shows that stdout is used, stderr is ignored and
  // neither status matters.
  write_tool(tools.path() / "lpstat",
             "if [ \"$1\" = -e ]; then printf 'Caixa POS-80\\nOffice\\n'; echo noise >&2; exit 1; fi\n"
             "echo 'system default destination: Office'; exit 2");
  EnvOverride path("PATH", tools.path().string());
  auto reply = impressoras();
  ASSERT_TRUE(reply.has_value()) << reply.error();
  // "Caixa POS-80" is the thermal pick because it is the first listed name with a keyword.
  // "Office" comes from the default line.
  EXPECT_EQ(reply->dump(), R"({"lista":["Caixa POS-80","Office"],"padrao":"Office","termica":"Caixa POS-80"})");
}

// Both runs of a scripted listing tool, each logged: an empty or overrunning
// listing still leads to the default run, and a run past its limit counts as
// a tool that printed nothing.
struct RunsRow {
  std::string name;
  std::string listing;   // the tool's body for "-e"
  std::string defaults;  // and for "-d"
  std::string reply;
};

class ListingRuns : public ::testing::TestWithParam<RunsRow> {};

// The script appends its first argument to the log before branching, so the log records which runs
// took place and in what order.
TEST_P(ListingRuns, BothRunsAlwaysTakePlace) {
  TempFolder tools("lpstat-runs");
  const auto log = tools.path() / "log";
  write_tool(tools.path() / "lpstat", "echo \"$1\" >> '" + log.string() + "'\nif [ \"$1\" = -e ]; then " +
                                          GetParam().listing + "; else " + GetParam().defaults + "; fi");
  // /usr/bin and /bin follow the tool folder so the scripts still find sleep.
  EnvOverride path("PATH", tools.path().string() + ":/usr/bin:/bin");
  // Long enough that a quick run ends within it even on a loaded machine;
  // the runs that overrun it sleep far longer.
  auto reply = impressoras(std::chrono::milliseconds(1500));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->dump(), GetParam().reply);
  // "-e" then "-d", each exactly once: the listing run comes first, and the default run follows
  // even when the listing printed nothing or overran.
  EXPECT_EQ(quandor::testing::read_file(log), "-e\n-d\n");
}

// In "listing_past_its_limit", POS80 was printed before the sleep, yet the list is empty, so the
// whole output of a run cut off at its limit is discarded. A listing of blank lines gives no
// names. "exec" makes sleep the very process the run started, so ending that process at the limit
// ends the sleep too.
INSTANTIATE_TEST_SUITE_P(Rows, ListingRuns,
                         ::testing::Values(RunsRow{"empty_listing", "true", "echo 'system default destination: Caixa'",
                                                   R"({"lista":[],"padrao":"Caixa","termica":null})"},
                                           RunsRow{"blank_listing", "printf '\\n  \\n'",
                                                   "echo 'system default destination: Caixa'",
                                                   R"({"lista":[],"padrao":"Caixa","termica":null})"},
                                           RunsRow{"listing_past_its_limit", "echo POS80; exec sleep 30",
                                                   "echo 'system default destination: Caixa'",
                                                   R"({"lista":[],"padrao":"Caixa","termica":null})"},
                                           RunsRow{"default_past_its_limit", "echo POS80",
                                                   "echo 'system default destination: POS80'; exec sleep 30",
                                                   R"({"lista":["POS80"],"padrao":null,"termica":"POS80"})"},
                                           RunsRow{"both_past_their_limits", "exec sleep 30", "exec sleep 30",
                                                   R"({"lista":[],"padrao":null,"termica":null})"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
