// "abrir_fila": the queue application of a printer, or the spooler's page.
#include <gtest/gtest.h>

#include "commands/printer_queue.hpp"
#include "tool_stubs.hpp"

namespace {

using namespace quandor::commands;
using quandor::testing::EnvOverride;
using quandor::testing::TempFolder;
using quandor::testing::wait_for_file;
using quandor::testing::write_file;
using quandor::testing::write_tool;

// Only spaces change, each into one underscore, so two spaces give two; slashes, query and
// fragment marks, percent signs and non-ASCII pass through unescaped, and a trailing slash on home
// is not doubled.
TEST(PrinterPage, BlanksBecomeUnderscoresAndNothingElseChanges) {
  EXPECT_EQ(printer_page_address("Caixa 1"), "http://localhost:631/printers/Caixa_1");
  EXPECT_EQ(printer_page_address("a  b/c?d#e%f é"), "http://localhost:631/printers/a__b/c?d#e%f_é");
  EXPECT_EQ(printer_apps_folder("/home/u"), "/home/u/Library/Printers");
  EXPECT_EQ(printer_apps_folder("/home/u/"), "/home/u/Library/Printers");
}

// The rows expect the .app suffix in lowercase only, a doubled suffix still to match, and the rest
// to be compared in comparison form; here Caixa1.app is the first match in list order, since the
// two entries before it fail.
TEST(QueueApp, MatchesByComparisonFormAndFirstListedWins) {
  auto entry = [](std::string name) { return platform::DirEntry{name, "/p/" + name}; };
  std::vector<platform::DirEntry> entries = {entry("Caixa 1.App"), entry("Caixa.1.app"), entry("Caixa1.app"),
                                             entry("caixa_1.app")};
  ASSERT_TRUE(matching_queue_app(entries, "Caixa 1"));
  EXPECT_EQ(matching_queue_app(entries, "Caixa 1")->path, "/p/Caixa1.app");
  for (const char* name : {"Caixa1.app", "caixa_1.app", "CAIXA-1.app.app"}) {
    EXPECT_TRUE(matching_queue_app({entry(name)}, "Caixa 1")) << name;
  }
  for (const char* name : {"Caixa 1.App", "Caixa.1.app", "Caixa 1", "app", "Caixa 1.app "}) {
    EXPECT_FALSE(matching_queue_app({entry(name)}, "Caixa 1")) << name;
  }
  // An empty comparison form matches an empty base.
  EXPECT_TRUE(matching_queue_app({entry(".app")}, "_"));
  EXPECT_TRUE(matching_queue_app({entry("-.app")}, "_"));
  EXPECT_EQ(matching_queue_app({entry("Epson.app.app")}, "epson")->name, "Epson.app.app");
}

class AbrirFila : public ::testing::Test {
 protected:
  // The stub opener writes its first argument to a temporary and renames it into place, so the
  // reader sees either no file or the whole argument.
  AbrirFila() {
    write_tool(tools_.path() / "xdg-open", "printf '%s' \"$1\" > '" + (tools_.path() / "opened.tmp").string() +
                                               "' && mv '" + (tools_.path() / "opened.tmp").string() + "' '" +
                                               opened_file().string() + "'");
  }
  std::filesystem::path opened_file() const { return tools_.path() / "opened"; }
  std::filesystem::path printers() const { return home_.path() / "Library" / "Printers"; }
  std::string opened() { return wait_for_file(opened_file()); }

  TempFolder tools_{"queue-tools"};
  TempFolder home_{"queue-home"};
  // The stub folder comes first on PATH, so xdg-open resolves to the stub.
  EnvOverride path_{"PATH", tools_.path().string() + ":/usr/bin:/bin"};
};

TEST_F(AbrirFila, OpensTheMatchingQueueApplicationInHome) {
  EnvOverride home("HOME", home_.path().string());
  std::filesystem::create_directories(printers() / "CAIXA-1.app.app");
  write_file(printers() / "Caixa 1.App", "");
  write_file(printers() / "Escritorio.app", "");
  // Blanks around the name are trimmed before matching, and success replies JSON null; a folder
  // with a doubled suffix matches, while a file ending in .App does not.
  auto reply = abrir_fila("  Caixa 1 ");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_TRUE(reply->is_null());
  EXPECT_EQ(opened(), (printers() / "CAIXA-1.app.app").string());
}

TEST_F(AbrirFila, OnlyOneOfTwoMatchingApplicationsOpens) {
  // The trailing slash on HOME must not change the folder that is searched.
  EnvOverride home("HOME", home_.path().string() + "/");
  std::filesystem::create_directories(printers());
  write_file(printers() / "Caixa1.app", "");
  write_file(printers() / "caixa_1.app", "");
  // Whichever the folder lists first.
  auto listed = platform::list_directory(printers().string());
  ASSERT_TRUE(listed && listed->size() == 2);
  ASSERT_TRUE(abrir_fila("Caixa 1").has_value());
  EXPECT_EQ(opened(), listed->front().path);
}

TEST_F(AbrirFila, RawFileNameReachesTheOpener) {
  EnvOverride home("HOME", home_.path().string());
  std::filesystem::create_directories(printers());
  // The file name holds a byte that is not valid UTF-8; the match still succeeds, and the opener
  // gets the raw bytes rather than a re-encoded name.
  const std::string raw = "Caixa\xff.app";
  write_file(printers() / raw, "");
  ASSERT_TRUE(abrir_fila("caixa\xef\xbf\xbd").has_value());
  EXPECT_EQ(opened(), (printers() / raw).string());
}

// Three fallbacks to the spooler page: no application matches, HOME names a missing folder, HOME
// is unset.
TEST_F(AbrirFila, SpoolerPageWhenNothingMatchesOrThereIsNoFolderOrHome) {
  {
    EnvOverride home("HOME", home_.path().string());
    std::filesystem::create_directories(printers());
    write_file(printers() / "Caixa.1.app", "");
    ASSERT_TRUE(abrir_fila("Caixa 1").has_value());
    EXPECT_EQ(opened(), "http://localhost:631/printers/Caixa_1");
  }
  // Removed between blocks so that each wait sees only the next open.
  std::filesystem::remove(opened_file());
  {
    EnvOverride home("HOME", (home_.path() / "absent").string());
    ASSERT_TRUE(abrir_fila("Caixa 2").has_value());
    EXPECT_EQ(opened(), "http://localhost:631/printers/Caixa_2");
  }
  std::filesystem::remove(opened_file());
  {
    EnvOverride home("HOME", std::nullopt);
    ASSERT_TRUE(abrir_fila("Caixa 3").has_value());
    EXPECT_EQ(opened(), "http://localhost:631/printers/Caixa_3");
  }
}

// Every refused name gets the same error and launches nothing; 256 bytes is still accepted and
// opens the page.
TEST_F(AbrirFila, RefusedNamesOpenNothing) {
  for (std::string name : {std::string(""), std::string("  "), std::string("-x"), std::string(" -x"),
                           std::string("a\tb"), std::string("a\u0085b"), std::string(257, 'x')}) {
    auto reply = abrir_fila(name);
    ASSERT_FALSE(reply.has_value()) << name;
    EXPECT_EQ(reply.error(), "nome de impressora invalido");
  }
  EXPECT_FALSE(std::filesystem::exists(opened_file()));
  ASSERT_TRUE(abrir_fila(std::string(256, 'x')).has_value());
  EXPECT_EQ(opened(), "http://localhost:631/printers/" + std::string(256, 'x'));
}

// With PATH holding only an empty folder the opener cannot start, and the error comes back with an
// open: prefix.
TEST_F(AbrirFila, OpenerThatCannotStart) {
  TempFolder empty("queue-no-opener");
  EnvOverride path("PATH", empty.path().string());
  EnvOverride home("HOME", std::nullopt);
  auto reply = abrir_fila("Caixa");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "open: No such file or directory");
}

}  // namespace
