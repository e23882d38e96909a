// The update command's tests of its arguments, address, name and folder, on
// the fake shell: every refusal answers before any folder, job or traffic.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "commands/update_download.hpp"
#include "platform/fake/fake_shell.hpp"
#include "shell/app_constants.hpp"

namespace {

namespace fs = std::filesystem;
using quandor::SERVICE_HOST;

// What one command run left behind: the reply, if one was sent, and the calls the fake shell
// recorded.
struct Outcome {
  std::optional<platform::CommandReply> reply;
  std::vector<std::string> calls;
};

// The reply slot is shared with the channel's callback, so a reply sent inside the task is visible
// here. The handler is queued with start_task, and the queue is then drained on this thread, so it
// has finished before the outcome is read.
Outcome run_command(const std::shared_ptr<platform::fake::FakeShell>& shell, platform::CommandArgs args) {
  auto reply = std::make_shared<std::optional<platform::CommandReply>>();
  platform::CommandRequest request{
      std::string(quandor::DOWNLOAD_COMMAND),
      std::move(args),
      shell->app(),
      "main",
      "main",
      platform::ReplyChannel([reply](platform::CommandReply r) { *reply = std::move(r); })};
  // The lambda is mutable so the captured copy of the request can be moved into the handler.
  platform::start_task(shell->app(), [request]() mutable { quandor::baixar_atualizacao(std::move(request)); });
  shell->run_pending_tasks();
  return Outcome{*reply, shell->calls()};
}

// An https address on `host` with a fixed path, so rows differ only in the host.
std::string https_on(std::string_view host) { return "https://" + std::string(host) + "/baixar/Vorlix.dmg"; }

// One case: the JSON arguments and the expected error text, compared whole or only as a prefix.
struct Row {
  const char* name;
  nlohmann::json args;
  std::string answer;
  bool prefix_only = false;  // the reader's own wording follows
};

// Address rules in the rows: scheme and host are compared without regard to case. The host must be
// the service host or end in "." followed by it, so "x" plus the host and the host plus a suffix
// are refused. Plain http is refused, while a port, query and fragment do not matter. The address
// is judged before the name, so a bad address or a foreign host is reported even when the name is
// bad too.
class DownloadRefusals : public ::testing::TestWithParam<Row> {};

// Every row passes or fails before the updates folder: the shell has no local
// folder, so an accepted row answers with that error.
TEST_P(DownloadRefusals, AnswersBeforeAnyDownload) {
  auto shell = platform::fake::FakeShell::create();
  // The local folder lookup fails on purpose, so a row that passes every check still ends with
  // kAccepted and never reaches a download.
  shell->local_folder_answer = platform::fail("sem pasta no teste");
  auto outcome = run_command(shell, GetParam().args);
  ASSERT_TRUE(outcome.reply);
  ASSERT_FALSE(outcome.reply->has_value());
  // For rows whose detail comes from the JSON reader, only the leading part is compared.
  if (GetParam().prefix_only) {
    EXPECT_TRUE(outcome.reply->error().starts_with(GetParam().answer)) << outcome.reply->error();
  } else {
    EXPECT_EQ(outcome.reply->error(), GetParam().answer);
  }
  // No blocking job may start for any row, accepted rows included.
  EXPECT_EQ(std::count(outcome.calls.begin(), outcome.calls.end(), "blocking_job"), 0);
}

const std::string kService(SERVICE_HOST);
// Every accepted row reaches this error, the updates-folder lookup failing with the fake shell's
// text.
const std::string kAccepted = "nao achei a pasta do app: sem pasta no teste";
const std::string kBadAddress = "endereco invalido";
const std::string kNotService = "so baixo instalador do site do Vorlix, por https";
const std::string kBadName = "nome de arquivo invalido";

// Arguments are read first, "url" before "nome", and an array is treated like an object without
// "url". A name is refused when it is empty, or when its last part after "/" or "\" is empty or
// starts with a dot, which covers "." and "..". Folders before that part are accepted, and so are
// dots inside it. Unknown keys are ignored.
INSTANTIATE_TEST_SUITE_P(
    Rows, DownloadRefusals,
    ::testing::Values(
        Row{"missing_url",
            {{"nome", "a.dmg"}},
            "invalid args `url` for command `baixar_atualizacao`: command baixar_atualizacao missing required key url"},
        Row{"missing_nome",
            {{"url", https_on(kService)}},
            "invalid args `nome` for command `baixar_atualizacao`: command baixar_atualizacao missing required key "
            "nome"},
        Row{"url_not_text",
            {{"url", 5}, {"nome", "a.dmg"}},
            "invalid args `url` for command `baixar_atualizacao`: ",
            true},
        Row{"no_object", nlohmann::json::array(),
            "invalid args `url` for command `baixar_atualizacao`: command baixar_atualizacao missing required key url"},
        Row{"unparsable", {{"url", "nao e endereco"}, {"nome", "a.dmg"}}, kBadAddress},
        Row{"both_bad_address_first", {{"url", "https://[nada"}, {"nome", "../"}}, kBadAddress},
        Row{"plain_http_on_service", {{"url", "http://" + kService + "/a.dmg"}, {"nome", "a.dmg"}}, kNotService},
        Row{"other_host", {{"url", https_on("example.com")}, {"nome", "a.dmg"}}, kNotService},
        Row{"look_alike_host", {{"url", https_on("x" + kService)}, {"nome", "a.dmg"}}, kNotService},
        Row{"service_as_prefix", {{"url", https_on(kService + ".example.com")}, {"nome", "a.dmg"}}, kNotService},
        Row{"not_service_but_bad_name", {{"url", https_on("example.com")}, {"nome", ".x"}}, kNotService},
        Row{"name_empty", {{"url", https_on(kService)}, {"nome", ""}}, kBadName},
        Row{"name_dot", {{"url", https_on(kService)}, {"nome", "."}}, kBadName},
        Row{"name_dot_dot", {{"url", https_on(kService)}, {"nome", ".."}}, kBadName},
        Row{"name_hidden", {{"url", https_on(kService)}, {"nome", ".hidden"}}, kBadName},
        Row{"name_hidden_after_folder", {{"url", https_on(kService)}, {"nome", "a/.b"}}, kBadName},
        Row{"name_hidden_after_backslash", {{"url", https_on(kService)}, {"nome", "a\\.b"}}, kBadName},
        Row{"name_trailing_slash", {{"url", https_on(kService)}, {"nome", "pasta/"}}, kBadName},
        Row{"name_trailing_backslash", {{"url", https_on(kService)}, {"nome", "pasta\\"}}, kBadName},
        Row{"name_parent_folder", {{"url", https_on(kService)}, {"nome", "a/.."}}, kBadName},
        Row{"accepted_service", {{"url", https_on(kService)}, {"nome", "Vorlix.dmg"}}, kAccepted},
        Row{"accepted_subdomain", {{"url", https_on("cdn." + kService)}, {"nome", "Vorlix.dmg"}}, kAccepted},
        Row{"accepted_capitals",
            {{"url", "HTTPS://CDN." + kService + "/Vorlix.dmg"}, {"nome", "Vorlix.dmg"}},
            kAccepted},
        Row{"accepted_port_and_query", {{"url", "https://" + kService + ":8443/a?b=c#d"}, {"nome", "x"}}, kAccepted},
        Row{"accepted_folder_parts", {{"url", https_on(kService)}, {"nome", "a/b\\c/Vorlix 0.1.8..dmg"}}, kAccepted},
        Row{"unknown_keys_ignored", {{"url", https_on(kService)}, {"nome", "a.dmg"}, {"outro", 1}}, kAccepted}),
    [](const auto& info) { return std::string(info.param.name); });

// A byte payload instead of JSON is refused as an argument error on the first key, "url".
TEST(DownloadRefusals, RawBytesAreAnArgumentError) {
  auto shell = platform::fake::FakeShell::create();
  auto outcome = run_command(shell, std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_TRUE(outcome.reply);
  ASSERT_FALSE(outcome.reply->has_value());
  EXPECT_EQ(outcome.reply->error(),
            "invalid args `url` for command `baixar_atualizacao`: command baixar_atualizacao expected a value for key "
            "url but the IPC call used a bytes payload");
}

TEST(DownloadJobWithoutAResult, IsAnsweredAsAnInternalErrorAndOpensNothing) {
  auto shell = platform::fake::FakeShell::create();
  // The folder name carries the process id, so concurrent runs of the suite do not share it.
  const fs::path local = fs::temp_directory_path() / ("quandor-download-abort-" + std::to_string(::getpid()));
  // This time the folder lookup succeeds, so the handler gets past its checks to the download.
  shell->local_folder_answer = local.string();
  auto reply = std::make_shared<std::optional<platform::CommandReply>>();
  auto opened = std::make_shared<std::vector<std::string>>();
  platform::CommandRequest request{
      std::string(quandor::DOWNLOAD_COMMAND),
      nlohmann::json{{"url", https_on(SERVICE_HOST)}, {"nome", "Vorlix.dmg"}},
      shell->app(),
      "main",
      "main",
      platform::ReplyChannel([reply](platform::CommandReply r) { *reply = std::move(r); })};
  // The wiring replaces the opener, which records each path it is asked to open, and the download,
  // which throws.
  quandor::DownloadWiring wiring;
  wiring.open_file = [opened](std::string_view path) -> platform::Status {
    opened->emplace_back(path);
    return {};
  };
  wiring.download = [](const quandor::DownloadJob&,
                       const platform::HttpClientOptions&) -> platform::Result<std::string> {
    // The exception escapes the job instead of coming back as a Result. The expected reply shows
    // it is caught and its text placed after the internal-error prefix.
    throw std::runtime_error("sem memoria");
  };
  platform::start_task(shell->app(), [request, wiring]() mutable {
    quandor::baixar_atualizacao(std::move(request), std::move(wiring));
  });
  shell->run_pending_tasks();
  // The folder is removed before the assertions, which may return early.
  fs::remove_all(local);
  ASSERT_TRUE(*reply);
  ASSERT_FALSE((*reply)->has_value());
  EXPECT_EQ((*reply)->error(), "erro interno: a tarefa em segundo plano falhou: sem memoria");
  // Nothing is opened when the download produced no file.
  EXPECT_TRUE(opened->empty());
}

// The name is the part after whichever separator comes last, "/" or "\". Dots inside it pass
// unchanged, and so does an embedded zero byte, which is why that string is built with an explicit
// length of 8.
TEST(InstallerFileName, TakesTheLastPartAfterEitherSeparator) {
  EXPECT_EQ(quandor::installer_file_name("Vorlix.dmg"), "Vorlix.dmg");
  EXPECT_EQ(quandor::installer_file_name("a/b/Vorlix.dmg"), "Vorlix.dmg");
  EXPECT_EQ(quandor::installer_file_name("a\\b\\Vorlix.exe"), "Vorlix.exe");
  EXPECT_EQ(quandor::installer_file_name("a\\b/c\\d.pkg"), "d.pkg");
  EXPECT_EQ(quandor::installer_file_name("a/b\\c/d.pkg"), "d.pkg");
  EXPECT_EQ(quandor::installer_file_name("Vorlix-0.1.8..dmg"), "Vorlix-0.1.8..dmg");
  EXPECT_EQ(quandor::installer_file_name(std::string("nul\0byte", 8)), std::string("nul\0byte", 8));
}

class UpdatesFolder : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place and returns null on failure, which fails the setup.
  void SetUp() override {
    char templ[] = "/tmp/quandor-updates-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string dir_;
};

// updates_dir appends "atualizacoes" to the app's local folder and creates every missing level.
TEST_F(UpdatesFolder, IsMadeWithItsParentsOnEveryCall) {
  auto shell = platform::fake::FakeShell::create();
  shell->local_folder_answer = dir_ + "/share/com.vorlix.quandor";
  auto folder = quandor::updates_dir(shell->app());
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(*folder, dir_ + "/share/com.vorlix.quandor/atualizacoes");
  EXPECT_TRUE(fs::is_directory(*folder));
  fs::remove(*folder);
  // After the folder is removed, the next call creates it again, so the path is not remembered
  // from the first call.
  EXPECT_TRUE(quandor::updates_dir(shell->app()));  // nothing cached
  EXPECT_TRUE(fs::is_directory(*folder));
}

TEST_F(UpdatesFolder, ReportsWhatFailed) {
  auto shell = platform::fake::FakeShell::create();
  // A plain file stands where the app folder should be, so creating below it fails with the
  // system's "Not a directory" text.
  std::ofstream(dir_ + "/file") << "x";
  shell->local_folder_answer = dir_ + "/file";
  auto blocked = quandor::updates_dir(shell->app());
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error(), "nao consegui criar a pasta: Not a directory");
  fs::create_directories(dir_ + "/real/atualizacoes");
  fs::create_symlink(dir_ + "/real", dir_ + "/linked");
  shell->local_folder_answer = dir_ + "/linked";  // a link above the updates folder is fine
  EXPECT_TRUE(quandor::updates_dir(shell->app()));
  fs::create_directories(dir_ + "/other");
  fs::create_directories(dir_ + "/via-link");
  // Here the updates folder itself is a link to a real directory, and it is refused even so.
  fs::create_symlink(dir_ + "/other", dir_ + "/via-link/atualizacoes");
  shell->local_folder_answer = dir_ + "/via-link";
  auto linked = quandor::updates_dir(shell->app());
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "nao consegui criar a pasta: Is a symbolic link");
  // A failed lookup gets its own prefix, distinct from a failure to create.
  shell->local_folder_answer = platform::fail("HOME ausente");
  auto missing = quandor::updates_dir(shell->app());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "nao achei a pasta do app: HOME ausente");
}

}  // namespace
