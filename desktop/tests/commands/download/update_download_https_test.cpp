// The update command end to end against a real HTTPS server on loopback: the
// clean-up, the size limits, the write, the opener and the answer.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/update_download.hpp"
#include "platform/detail/shell_core.hpp"
#include "platform/files.hpp"
#include "shell/app_constants.hpp"
#include "stand_in_process.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kService(quandor::SERVICE_HOST);
const std::string kCdn = "cdn." + kService;
const std::string kOther = "cdn.example.test";

// A shell whose tasks and jobs each run on a thread of their own, as the real
// runtime's pools would, so that overlapping calls really overlap.
class ThreadedShell : public platform::detail::ShellCore {
 public:
  explicit ThreadedShell(std::string local) : local_(std::move(local)) {}
  // Joins every spawned thread so that no task outlives the shell it calls back into.
  ~ThreadedShell() override { join_all(); }
  // Loops because a running task may spawn more work while earlier threads are being joined: each
  // swap under the lock takes the current batch, and the loop returns only once a swap finds
  // nothing new.
  void join_all() {
    for (;;) {
      std::vector<std::thread> threads;
      {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
      }
      if (threads.empty()) {
        return;
      }
      for (auto& thread : threads) {
        thread.join();
      }
    }
  }
  // Window and event hooks are inert: creating a window and reading a URL fail, and the rest
  // succeed or do nothing.
  platform::Status create_window(platform::WindowOptions) override { return platform::fail("no windows"); }
  bool has_window(std::string_view) override { return false; }
  platform::Status navigate(std::string_view, const platform::ParsedUrl&) override { return {}; }
  platform::Status focus(std::string_view) override { return {}; }
  platform::Status unminimize(std::string_view) override { return {}; }
  platform::Result<std::string> current_url(std::string_view) override { return platform::fail("no windows"); }
  platform::EventId listen(std::string, platform::EventHandler) override { return 0; }
  void emit(std::string_view, std::string_view) override {}
  platform::Result<std::optional<std::vector<platform::ParsedUrl>>> launch_links() override {
    return std::optional<std::vector<platform::ParsedUrl>>{};
  }
  // Every call gets the temporary folder made in SetUp, so the updates folder the command uses
  // lies under it and is removed in TearDown.
  platform::Result<std::string> local_data_folder() override { return local_; }
  // Tasks and blocking jobs each get a fresh thread rather than a pool slot, so no call waits for
  // another unless the command itself makes it wait.
  void spawn_task(std::function<void()> task) override { spawn(std::move(task)); }
  void spawn_blocking(std::function<void()> job) override { spawn(std::move(job)); }

 private:
  // Threads are only recorded here; join_all or the destructor joins them later.
  void spawn(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    threads_.emplace_back(std::move(work));
  }
  std::string local_;
  std::mutex mutex_;
  std::vector<std::thread> threads_;
};

// What the fake opener saw on each call, sampled after its delay; if the file was gone, size holds
// uintmax_t(-1), because file_size reports failure through the error code.
struct Opened {
  std::string path;
  bool existed_after = false;  // still there when the opener was done
  std::uintmax_t size = 0;
};

// Deterministic body bytes: byte i is (i*7+3) mod 251, so i=0 gives 3 and i=36 gives 255 mod 251 =
// 4; saved files are compared against this.
std::string pattern(std::size_t n) {
  std::string out(n, '\0');
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = static_cast<char>((i * 7 + 3) % 251);
  }
  return out;
}

class Download : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new quandor::testing::StandIn({kService, kCdn, kOther}); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Each test starts with an old installer already in the updates folder, so every test also shows
  // whether the clean-up ran.
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, and templ then holds the created folder's path.
    char templ[] = "/tmp/quandor-download-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    local_ = templ;
    updates_ = local_ + "/atualizacoes";
    fs::create_directories(updates_);
    std::ofstream(updates_ + "/Vorlix-0.1.6.dmg") << "old installer";
    shell_ = std::make_shared<ThreadedShell>(local_);
  }
  // Joins the shell's threads first so that no late task writes into a folder that is being
  // removed.
  void TearDown() override {
    shell_->join_all();
    fs::remove_all(local_);
  }

  quandor::DownloadWiring wiring(std::chrono::milliseconds opener_delay = {}) {
    quandor::DownloadWiring w;
    w.http.ca_file = server_->ca_file();
    w.http.resolve = server_->resolve_entries();
    // Long enough that a loaded machine's pauses never pass for a stall;
    // the rows about stalls set their own short limit.
    w.http.stall_timeout_seconds = 30;
    // Existence and size are sampled after the delay, and the answer is whatever opener_answer_
    // holds when the opener runs.
    w.open_file = [this, opener_delay](std::string_view path) -> platform::Status {
      std::this_thread::sleep_for(opener_delay);
      std::error_code error;
      Opened seen{std::string(path), fs::exists(path), fs::file_size(path, error)};
      std::lock_guard lock(opened_mutex_);
      opened_.push_back(seen);
      return opener_answer_;
    };
    return w;
  }

  // Starts the command as the handler would; the future holds its answer.
  std::future<platform::CommandReply> start(const std::string& url, const std::string& nome,
                                            quandor::DownloadWiring w) {
    // The promise is shared because the reply callback travels inside the request copied into the
    // task, and it must still be able to fulfil the promise after start returns.
    auto promise = std::make_shared<std::promise<platform::CommandReply>>();
    auto answer = promise->get_future();
    platform::ShellApp app(shell_);
    platform::CommandRequest request{
        std::string(quandor::DOWNLOAD_COMMAND),
        nlohmann::json{{"url", url}, {"nome", nome}},
        app,
        "main",
        "main",
        platform::ReplyChannel([promise](platform::CommandReply r) { promise->set_value(std::move(r)); })};
    // The command runs on a shell task thread, so start returns at once and several calls can be
    // in flight together.
    platform::start_task(app, [request, w]() mutable { quandor::baixar_atualizacao(std::move(request), w); });
    return answer;
  }
  platform::CommandReply run(const std::string& url, const std::string& nome = "Vorlix.dmg") {
    return run_with(url, nome, wiring());
  }
  platform::CommandReply run_with(const std::string& url, const std::string& nome, quandor::DownloadWiring w) {
    auto answer = start(url, nome, std::move(w));
    // Waits up to 120 seconds and records a test failure if the answer is not ready by then.
    EXPECT_EQ(answer.wait_for(std::chrono::seconds(120)), std::future_status::ready);
    return answer.get();
  }
  std::string on_service(const std::string& path) const { return server_->url(kService, path); }

  // Only regular files count, so folders, links and FIFOs left in the updates folder stay out of
  // the set.
  std::set<std::string> regular_files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(updates_)) {
      if (entry.is_regular_file()) {
        names.insert(entry.path().filename().string());
      }
    }
    return names;
  }
  // Unlike regular_files, every entry kind counts, including hidden names, links and temporaries.
  std::set<std::string> all_entries(const std::string& folder) const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // Runs the download job in a child process (no threads of this process go
  // along) and gives how it ended; `prepare` runs in the child first.
  pid_t start_job_in_child(const std::string& path, const std::function<void()>& prepare) {
    auto w = wiring();
    // Builds the job directly, without the command layer, so only the download job runs in the
    // child.
    quandor::DownloadJob job{updates_, *platform::url_from_text(on_service(path)), "Vorlix.dmg"};
    pid_t child = ::fork();
    // In the child, _exit skips the atexit handlers and test teardown inherited from the parent;
    // exit status 0 means the job saved a file and 1 means it failed.
    if (child == 0) {
      prepare();
      auto saved = quandor::download_installer_job(job, w.http);
      ::_exit(saved ? 0 : 1);
    }
    return child;
  }
  // Returns a copy taken under the lock, so callers read a snapshot while openers may still
  // append.
  std::vector<Opened> opened() {
    std::lock_guard lock(opened_mutex_);
    return opened_;
  }

  static inline quandor::testing::StandIn* server_ = nullptr;
  std::string local_;
  std::string updates_;
  std::shared_ptr<ThreadedShell> shell_;
  std::mutex opened_mutex_;
  std::vector<Opened> opened_;
  // Read on every opener call; a test sets it before starting a command to change what the opener
  // answers.
  platform::Status opener_answer_;
};

// One download case; an empty error_start means the row expects success.
struct Row {
  const char* name;
  std::string path;             // on the service host
  std::size_t saved_bytes = 0;  // success: the file holds this much of the pattern
  std::string error_start;      // failure: the answer begins with this
  bool stalls = false;          // the server goes quiet: a stall limit of 2 s applies
};

class DownloadRows : public Download, public ::testing::WithParamInterface<Row> {};

TEST_P(DownloadRows, SavesOrRefusesAndAlwaysCleansFirst) {
  const Row& row = GetParam();
  auto w = wiring();
  // Only stalling rows shorten the limit from 30 to 2 seconds, and their expected error text names
  // those 2 seconds.
  if (row.stalls) {
    w.http.stall_timeout_seconds = 2;
  }
  auto reply = run_with(on_service(row.path), "Vorlix.dmg", std::move(w));
  std::string saved = updates_ + "/Vorlix.dmg";
  if (row.error_start.empty()) {
    ASSERT_TRUE(reply.has_value()) << reply.error();
    // On success the reply is the saved path as a JSON string.
    EXPECT_EQ(*reply, nlohmann::json(saved));
    EXPECT_EQ(regular_files(), std::set<std::string>{"Vorlix.dmg"});
    // For the rows that are cut, the server sends more than saved_bytes: 209,715,201 sent,
    // 209,715,200 kept.
    ASSERT_EQ(fs::file_size(saved), row.saved_bytes);
    std::ifstream in(saved, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(bytes == pattern(row.saved_bytes));
    auto perms = fs::status(saved).permissions();
    // None of the execute bits may be set on the saved installer.
    EXPECT_EQ(perms & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec), fs::perms::none);
    // The opener ran exactly once, on the final path, and saw the complete file there.
    ASSERT_EQ(opened().size(), 1u);
    EXPECT_EQ(opened()[0].path, saved);
    EXPECT_EQ(opened()[0].size, row.saved_bytes);
  } else {
    ASSERT_FALSE(reply.has_value());
    EXPECT_TRUE(reply.error().starts_with(row.error_start)) << reply.error();
    EXPECT_EQ(regular_files(), std::set<std::string>{});  // the old installer went before the request
    // A failed download never reaches the opener.
    EXPECT_TRUE(opened().empty());
  }
}

// The rows trace the limits: 100,000 bytes is the smallest body kept and 99,999 is refused; a body
// over 209,715,200 bytes is kept cut to that size rather than refused, and with gzip the decoded
// size counts against both limits; four redirects are followed while a fifth fails, as does a hop
// to plain http; a 308 is followed while a 300 or a 304 is final.
INSTANTIATE_TEST_SUITE_P(
    Https, DownloadRows,
    ::testing::Values(
        Row{"exactly_the_minimum", "/bytes/100000", 100000, ""},
        Row{"one_byte_short", "/bytes/99999", 0, "o arquivo veio pequeno demais \u2014 download incompleto"},
        Row{"empty_body", "/bytes/0", 0, "o arquivo veio pequeno demais \u2014 download incompleto"},
        Row{"over_the_limit_is_cut", "/bytes/209715201", 209715200, ""}, Row{"chunked", "/chunked/150000", 150000, ""},
        Row{"gzip_counts_decoded_bytes", "/gzip/150000", 150000, ""},
        Row{"x_gzip_short_when_decoded", "/xgzip/99999", 0, "o arquivo veio pequeno demais \u2014 download incompleto"},
        Row{"gzip_over_the_limit_is_cut", "/gzip/209715300", 209715200, ""},
        Row{"not_found", "/status/404", 0, "nao consegui baixar: The requested URL returned error: 404"},
        Row{"redirect_to_other_host", "/to/" + kOther + "/bytes/100000", 100000, ""},
        Row{"four_redirects", "/chain/4/bytes/100000", 100000, ""},
        Row{"five_redirects", "/chain/5/bytes/100000", 0, "nao consegui baixar: too many redirects (more than 4)"},
        Row{"redirect_to_http", "/to-http/bytes/100000", 0,
            "nao consegui baixar: redirect to an address that is not https: http://"},
        Row{"cut_off", "/cut/150000/120000", 0, "falhou no meio do download: "},
        Row{"stall_in_body", "/stall-body/150000/10000/30", 0,
            "falhou no meio do download: the server sent nothing for 2 seconds", true},
        Row{"stall_before_answer", "/stall-head/30", 0, "nao consegui baixar: the server sent nothing for 2 seconds",
            true},
        // A 300 or a 304 is a final answer, "location" or not: its own body
        // (short, or none) is what was downloaded.
        Row{"multiple_choices_not_followed", "/final/300/bytes/100000", 0,
            "o arquivo veio pequeno demais \u2014 download incompleto"},
        Row{"not_modified_not_followed", "/final/304/bytes/100000", 0,
            "o arquivo veio pequeno demais \u2014 download incompleto"},
        Row{"permanent_redirect_followed", "/final/308/bytes/100000", 100000, ""},
        Row{"slow_redirect_body_unread", "/slow-redirect/bytes/100000", 100000, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A subdomain of the service host is fetched, and the given name is cut after its last backslash
// or slash, so the file lands under the bare name in the updates folder.
TEST_F(Download, SubdomainOfTheServiceIsFetched) {
  auto reply = run(server_->url(kCdn, "/bytes/100000"), "pasta\\sub/Vorlix.dmg");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, nlohmann::json(updates_ + "/Vorlix.dmg"));
}

// The clean-up takes regular files, hidden ones included, and links to files, but leaves folders,
// dangling links and links to folders alone; the outside target survives, so links are removed
// rather than followed.
TEST_F(Download, CleanUpTakesFilesAndLinksToFilesOnly) {
  fs::path outside = local_ + "/outside.txt";
  std::ofstream(outside) << "kept";
  std::ofstream(updates_ + "/.hidden") << "x";
  fs::create_directories(updates_ + "/sub");
  std::ofstream(updates_ + "/sub/inner.dmg") << "x";
  fs::create_symlink(outside, updates_ + "/link-to-file");
  fs::create_symlink(local_ + "/nothing", updates_ + "/dangling");
  fs::create_symlink(updates_ + "/sub", updates_ + "/link-to-dir");

  auto reply = run(on_service("/bytes/100000"));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(updates_)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"Vorlix.dmg", "sub", "dangling", "link-to-dir"}));
  EXPECT_TRUE(fs::exists(updates_ + "/sub/inner.dmg"));
  EXPECT_TRUE(fs::exists(outside));
  // The dangling link was not followed to create its target.
  EXPECT_FALSE(fs::exists(local_ + "/nothing"));
}

// A folder under the installer's name survives the clean-up and blocks the write; its contents
// stay, and the opener is not called.
TEST_F(Download, SubFolderWithTheNameMakesTheWriteFail) {
  fs::create_directories(updates_ + "/Vorlix.dmg/inside");
  auto reply = run(on_service("/bytes/100000"));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "nao consegui gravar: Is a directory");
  EXPECT_TRUE(fs::is_directory(updates_ + "/Vorlix.dmg/inside"));
  EXPECT_TRUE(opened().empty());
}

// make plants something at the installer's path, possibly pointing at outside, before the command
// runs; error is the text expected after the write-failure prefix.
struct FinalNameRow {
  const char* name;
  std::function<void(const std::string& path, const std::string& outside)> make;
  std::string error;
};

class DownloadFinalName : public Download, public ::testing::WithParamInterface<FinalNameRow> {};

// Whatever stands under the installer's name and is no regular file after
// the clean-up fails the write and stays as it was; nothing is written
// through a link, and a FIFO blocks nothing (a later download runs).
TEST_P(DownloadFinalName, FailsTheWriteAndStays) {
  const auto& row = GetParam();
  const std::string path = updates_ + "/Vorlix.dmg";
  const std::string outside = local_ + "/outside.dmg";
  row.make(path, outside);
  // The type is taken without following links, so after the run a link must still be a link and
  // not what it pointed at.
  auto before = fs::symlink_status(path).type();
  auto reply = run(on_service("/bytes/100000"));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "nao consegui gravar: " + row.error);
  EXPECT_EQ(fs::symlink_status(path).type(), before);
  // outside is only ever a link target here, so it must still not exist.
  EXPECT_FALSE(fs::exists(outside));
  EXPECT_EQ(all_entries(updates_), std::set<std::string>{"Vorlix.dmg"});  // no temporary either
  EXPECT_TRUE(opened().empty());

  auto later = run(on_service("/bytes/100000"), "Other.dmg");
  ASSERT_TRUE(later.has_value()) << later.error();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DownloadFinalName,
    ::testing::Values(FinalNameRow{"dangling_link",
                                   [](const std::string& p, const std::string& o) { fs::create_symlink(o, p); },
                                   "Is a symbolic link"},
                      FinalNameRow{"link_to_folder",
                                   [](const std::string& p, const std::string& o) {
                                     // The link points at a real folder, yet the row expects the
                                     // link error rather than Is a directory.
                                     fs::create_directories(o + ".d");
                                     fs::create_symlink(o + ".d", p);
                                   },
                                   "Is a symbolic link"},
                      FinalNameRow{"fifo", [](const std::string& p, const std::string&) { ::mkfifo(p.c_str(), 0644); },
                                   "Is not a regular file"},
                      FinalNameRow{"sub_folder",
                                   [](const std::string& p, const std::string&) { fs::create_directories(p + "/x"); },
                                   "Is a directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// The name is downloaded but refused at the write, leaving neither a name cut at the NUL nor a
// temporary.
TEST_F(Download, NameWithANulFailsAtTheWriteAndOpensNothing) {
  // The explicit length of 15 keeps the bytes after the NUL at index 6; building from the literal
  // alone would stop at it.
  auto reply = run(on_service("/bytes/100000"), std::string("Vorlix\0evil.dmg", 15));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "nao consegui gravar: Path holds a NUL byte");
  EXPECT_EQ(all_entries(updates_), std::set<std::string>{});  // no "Vorlix", no temporary
  EXPECT_TRUE(opened().empty());
}

// When the updates folder is itself a link, the command refuses before any clean-up, so the old
// installer in the link's target survives; a plain file at that path fails with File exists
// instead.
TEST_F(Download, LinkedUpdatesFolderIsRefusedAndNothingDeleted) {
  const std::string other = local_ + "/other";
  fs::rename(updates_, other);
  fs::create_symlink(other, updates_);
  auto reply = run(on_service("/bytes/100000"));
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "nao consegui criar a pasta: Is a symbolic link");
  EXPECT_EQ(all_entries(other), std::set<std::string>{"Vorlix-0.1.6.dmg"});
  EXPECT_TRUE(opened().empty());

  fs::remove(updates_);
  std::ofstream(updates_) << "a file";
  auto file = run(on_service("/bytes/100000"));
  ASSERT_FALSE(file.has_value());
  EXPECT_EQ(file.error(), "nao consegui criar a pasta: File exists");
}

// Calls the job directly on a linked folder, as if the link had appeared after the command's own
// check, and expects the job to refuse it as well.
TEST_F(Download, LinkSwappedInAfterTheCommandChecksIsRefusedByTheJob) {
  const std::string other = local_ + "/other";
  fs::rename(updates_, other);
  fs::create_symlink(other, updates_);
  auto w = wiring();
  auto saved = quandor::download_installer_job(
      quandor::DownloadJob{updates_, *platform::url_from_text(on_service("/bytes/100000")), "Vorlix.dmg"}, w.http);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "nao consegui criar a pasta: Is a symbolic link");
  EXPECT_EQ(all_entries(other), std::set<std::string>{"Vorlix-0.1.6.dmg"});
}

// With a floor of 50,000 bytes per second held for 2 seconds, the trickling body fails mid-way and
// leaves no file behind.
TEST_F(Download, TrickleBelowTheLowSpeedLimitFailsMidDownload) {
  auto w = wiring();
  w.http.low_speed_bytes_per_second = 50'000;
  w.http.low_speed_seconds = 2;
  auto reply = run_with(on_service("/trickle/300000/1000/0.1"), "Vorlix.dmg", w);
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(),
            "falhou no meio do download: the server sent fewer than 50000 bytes per second for 2 seconds");
  EXPECT_EQ(regular_files(), std::set<std::string>{});
}

TEST_F(Download, KilledDuringTheDownloadLeavesNoInstaller) {
  pid_t child = start_job_in_child("/trickle/300000/1000/0.05", [] {});
  ASSERT_GT(child, 0);
  // Killed once its clean-up is done and the body is coming in.
  for (int i = 0; i < 200 && fs::exists(updates_ + "/Vorlix-0.1.6.dmg"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A signal, not an exit, ended the child, yet the folder holds nothing: no installer and no
  // partial file.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(all_entries(updates_), std::set<std::string>{});
}

TEST_F(Download, KilledHalfWayThroughTheWriteLeavesOnlyATemporaryThatTheNextCallRemoves) {
  // The file-size limit's signal ends the child inside the write, untidily,
  // as a kill would: 262,144 bytes are on disk when it dies.
  pid_t child = start_job_in_child("/bytes/300000", [] {
    ::signal(SIGXFSZ, SIG_DFL);
    struct rlimit small {
      262'144, 262'144
    };
    ::setrlimit(RLIMIT_FSIZE, &small);
  });
  ASSERT_GT(child, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  auto left = all_entries(updates_);
  // Exactly one entry remains, and it carries the partial prefix, so the final name was never
  // created.
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.begin()->starts_with(platform::PARTIAL_FILE_PREFIX)) << *left.begin();
  EXPECT_FALSE(fs::exists(updates_ + "/Vorlix.dmg"));

  // The next call's clean-up removes the leftover temporary, and only the new installer remains.
  auto reply = run(on_service("/bytes/100000"), "Vorlix.dmg");
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(all_entries(updates_), std::set<std::string>{"Vorlix.dmg"});
  EXPECT_EQ(fs::file_size(updates_ + "/Vorlix.dmg"), 100'000u);
}

// A 304-character name passes the command's checks and the download, and only the file system
// refuses it at the write.
TEST_F(Download, NameTheFileSystemRefusesFailsOnlyAtTheWrite) {
  auto reply = run(on_service("/bytes/100000"), std::string(300, 'n') + ".dmg");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error(), "nao consegui gravar: File name too long");
  EXPECT_EQ(regular_files(), std::set<std::string>{});  // cleaned, downloaded, then refused
}

// A failing opener does not turn the reply into an error; the saved path is still answered.
TEST_F(Download, FailedOpenerStillAnswersThePath) {
  opener_answer_ = platform::fail("xdg-open: exit 3");
  auto reply = run(on_service("/bytes/100000"));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(*reply, nlohmann::json(updates_ + "/Vorlix.dmg"));
}

// With the whole local folder gone, the command makes its parents and the updates folder again.
TEST_F(Download, MissingFolderParentsAreMade) {
  fs::remove_all(local_);
  auto reply = run(on_service("/bytes/100000"));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_TRUE(fs::exists(updates_ + "/Vorlix.dmg"));
}

TEST_F(Download, OverlappingCallsRunOneAtATime) {
  // Each opener takes a while; a second call's clean-up must not take the
  // first call's installer away before its opener is done with it.
  auto slow = wiring(std::chrono::milliseconds(400));
  // The three calls start back to back, each on its own thread.
  auto first = start(on_service("/bytes/300000"), "A.dmg", slow);
  auto second = start(on_service("/bytes/300000"), "B.dmg", slow);
  auto third = start(on_service("/bytes/300000"), "C.dmg", slow);
  for (auto* answer : {&first, &second, &third}) {
    ASSERT_EQ(answer->wait_for(std::chrono::seconds(60)), std::future_status::ready);
    auto reply = answer->get();
    EXPECT_TRUE(reply.has_value()) << reply.error();
  }
  // Each opener, after its 400 ms delay, still found its own file complete, so no later call's
  // clean-up ran between a download and its opener.
  auto seen = opened();
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& one : seen) {
    EXPECT_TRUE(one.existed_after) << one.path;
    EXPECT_EQ(one.size, 300000u) << one.path;
  }
  EXPECT_EQ(regular_files().size(), 1u);  // the last call's installer; the lock file lives beside the folder
  // The lock file lies beside the updates folder, out of the clean-up's reach.
  EXPECT_TRUE(fs::exists(local_ + "/atualizacoes.lock"));
}

}  // namespace
