// File operations on a private temporary folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "platform/files.hpp"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder from mkdtemp and a umask of 022, so new folders come out 0755 and
// new files 0644; TearDown puts the umask back and removes the folder with everything in it.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/quandor-files-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    dir_ = templ;
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    fs::remove_all(dir_);
  }
  std::string at(const std::string& name) const { return dir_ + "/" + name; }
  static void touch(const std::string& path, const std::string& text = "x") { std::ofstream(path) << text; }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits; the result
  // of stat is not checked, and the zeroed struct then gives 0.
  static mode_t mode_of(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
  }

  // Every entry of the folder, links and all, with what each one is.
  std::set<std::string> entries(const std::string& folder) const {
    std::set<std::string> names;
    // directory_iterator skips "." and "..", and a link is listed by its own name whether or not
    // its target exists.
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // Uses EXPECT because ASSERT only works in functions that return void; the opened folder is
  // moved out of the result.
  platform::OpenFolder open(const std::string& path) const {
    auto folder = platform::open_folder(path);
    EXPECT_TRUE(folder) << folder.error();
    return std::move(*folder);
  }

  std::string dir_;
  mode_t old_umask_ = 0;
};

// Fails the write after `limit` bytes; `in_child`: the default action of
// SIGXFSZ then kills the process in the middle of the write.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored, so a write past the limit fails with "File too large" instead of ending
  // the process; only the soft limit is lowered, which lets the destructor raise it again.
  explicit FileSizeLimit(rlim_t limit) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_;
    small.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::signal(SIGXFSZ, old_handler_);
  }

 private:
  struct rlimit old_ {};
  sighandler_t old_handler_ = SIG_DFL;
};

TEST_F(Files, ListsRawNamesWithFullPaths) {
  touch(at("a.dmg"));
  touch(at(".hidden"));
  // A name holding a raw 0xff byte must come back byte for byte; the listing promises no order, so
  // the names are sorted before comparing.
  touch(at("bad-\xff-name"));
  fs::create_directory(at("sub"));
  auto listed = platform::list_directory(dir_);
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> names;
  for (const auto& entry : *listed) {
    names.push_back(entry.name);
    EXPECT_EQ(entry.path, dir_ + "/" + entry.name);
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "a.dmg", "bad-\xff-name", "sub"}));
  EXPECT_FALSE(platform::list_directory(at("missing")));
}

// Links are followed: a link to a file counts as a regular file, while a link to a folder or to
// nothing does not.
TEST_F(Files, RegularFileFollowsLinks) {
  touch(at("file"));
  fs::create_directory(at("dir"));
  fs::create_symlink(at("file"), at("to-file"));
  fs::create_symlink(at("dir"), at("to-dir"));
  fs::create_symlink(at("nothing"), at("dangling"));
  EXPECT_TRUE(platform::is_regular_file(at("file")));
  EXPECT_TRUE(platform::is_regular_file(at("to-file")));
  EXPECT_FALSE(platform::is_regular_file(at("dir")));
  EXPECT_FALSE(platform::is_regular_file(at("to-dir")));
  EXPECT_FALSE(platform::is_regular_file(at("dangling")));
  EXPECT_FALSE(platform::is_regular_file(at("missing")));
}

TEST_F(Files, DeleteRemovesTheLinkNotItsTarget) {
  touch(at("file"));
  fs::create_symlink(at("file"), at("link"));
  EXPECT_TRUE(platform::delete_file(at("link")));
  EXPECT_FALSE(fs::is_symlink(at("link")));
  EXPECT_TRUE(fs::exists(at("file")));
  // The link is already gone, so the second delete fails and reports the system's text for a
  // missing entry.
  auto again = platform::delete_file(at("link"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "No such file or directory");
}

TEST_F(Files, MakesMissingParentsAndAcceptsExisting) {
  // The doubled slash is accepted, and every missing level is created.
  std::string deep = at("a/b//c");
  ASSERT_TRUE(platform::make_directories(deep));
  EXPECT_TRUE(fs::is_directory(at("a/b/c")));
  // The umask of 022 from SetUp takes 0777 down to 0755.
  EXPECT_EQ(mode_of(at("a/b")), 0755u);  // 0777 before the umask
  // An existing folder is a success, with or without a trailing slash.
  EXPECT_TRUE(platform::make_directories(deep));
  EXPECT_TRUE(platform::make_directories(deep + "/"));
  touch(at("plain"));
  // A plain file in the middle of the path stops the walk with "Not a directory", while a plain
  // file as the last part gives "File exists".
  auto through_file = platform::make_directories(at("plain/x"));
  ASSERT_FALSE(through_file);
  EXPECT_EQ(through_file.error(), "Not a directory");
  auto onto_file = platform::make_directories(at("plain"));
  ASSERT_FALSE(onto_file);
  EXPECT_EQ(onto_file.error(), "File exists");
}

TEST_F(Files, WritesCreatesAndTruncatesNeverExecutable) {
  std::string path = at("installer.dmg");
  ASSERT_TRUE(platform::write_new_file(path, std::string("long old contents")));
  EXPECT_EQ(mode_of(path), 0644u);  // 0666 before the umask
  // The second write is shorter and holds a NUL byte; reading back exactly nine bytes shows that
  // the old, longer contents were truncated and that nothing was cut at the NUL.
  ASSERT_TRUE(platform::write_new_file(path, std::string("new\0bytes", 9)));
  EXPECT_EQ(read(path), std::string("new\0bytes", 9));
  fs::create_directory(at("folder"));
  // Writing onto a folder fails and leaves the folder where it was.
  auto onto_folder = platform::write_new_file(at("folder"), "x");
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(at("folder")));
  // A single name of 300 bytes is longer than Linux allows for one name (NAME_MAX, 255), so the
  // write fails.
  EXPECT_FALSE(platform::write_new_file(at(std::string(300, 'n')), "x"));
}

// Only the soft limit drops to 4096 and SIGXFSZ is ignored, so each write fails with "File too
// large"; keep leaves the first 4096 bytes on disk, while remove deletes the file.
TEST_F(Files, PartialWriteIsKeptOrRemovedAsAsked) {
  // A file-size limit makes the write fail after 4096 bytes.
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string bytes(100'000, 'b');
  auto kept = platform::write_new_file(at("kept"), bytes, platform::PartialWrite::keep);
  auto removed = platform::write_new_file(at("removed"), bytes, platform::PartialWrite::remove);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error(), "File too large");
  EXPECT_EQ(fs::file_size(at("kept")), 4096u);
  ASSERT_FALSE(removed);
  EXPECT_FALSE(fs::exists(at("removed")));
}

TEST_F(Files, EveryCallRefusesAPathWithANul) {
  touch(at("a"));
  fs::create_directory(at("d"));
  // Cut at the NUL as a C string, each path below would name the existing file "a" or folder "d",
  // so a call that ignored the NUL would act on them.
  const std::string nul("\0b", 2);
  const std::string refused = "Path holds a NUL byte";
  auto folder = open(at("d"));
  std::vector<std::pair<const char*, platform::Status>> calls;
  calls.emplace_back("delete_file", platform::delete_file(at("a") + nul));
  calls.emplace_back("make_directories", platform::make_directories(at("d") + nul));
  calls.emplace_back("write_new_file", platform::write_new_file(at("a") + nul, "x"));
  calls.emplace_back("write_new_file in folder", platform::write_new_file(folder, "a" + nul, "x"));
  calls.emplace_back("delete_file in folder", platform::delete_file(folder, "a" + nul));
  // Every call must fail with the same text.
  for (const auto& [name, status] : calls) {
    ASSERT_FALSE(status) << name;
    EXPECT_EQ(status.error(), refused) << name;
  }
  auto listed = platform::list_directory(at("d") + nul);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), refused);
  auto opened = platform::open_folder(at("d") + nul);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), refused);
  auto locked = platform::lock_file_exclusive(at("a") + nul);
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), refused);
  EXPECT_FALSE(platform::is_regular_file(at("a") + nul));
  EXPECT_FALSE(platform::is_regular_file(folder, "a" + nul));
  // Nothing was done under the cut name either.
  EXPECT_EQ(read(at("a")), "x");
  // No entry was added or removed beside "a" and "d", and "d" is still empty.
  EXPECT_EQ(entries(dir_), (std::set<std::string>{"a", "d"}));
  EXPECT_EQ(entries(at("d")), std::set<std::string>{});
}

// A link is refused even when it points to a real folder, and a dangling link reports a link
// rather than a missing entry, so the entry itself is examined without following it.
TEST_F(Files, OpenFolderTakesOnlyARealFolder) {
  fs::create_directory(at("real"));
  touch(at("file"));
  fs::create_symlink(at("real"), at("link"));
  fs::create_symlink(at("nothing"), at("dangling"));
  EXPECT_TRUE(platform::open_folder(at("real")));
  for (auto [name, error] : {std::pair{"link", "Is a symbolic link"}, std::pair{"dangling", "Is a symbolic link"},
                             std::pair{"file", "Not a directory"}, std::pair{"missing", "No such file or directory"}}) {
    auto opened = platform::open_folder(at(name));
    ASSERT_FALSE(opened) << name;
    EXPECT_EQ(opened.error(), error) << name;
  }
}

TEST_F(Files, FolderCallsStayInsideTheFolderTheyOpened) {
  fs::create_directory(at("updates"));
  fs::create_directory(at("elsewhere"));
  touch(at("updates/old.dmg"));
  touch(at("elsewhere/old.dmg"), "keep");
  auto folder = open(at("updates"));
  // The path now names another folder; the open one is still what counts.
  fs::rename(at("updates"), at("moved"));
  fs::create_symlink(at("elsewhere"), at("updates"));
  auto listed = platform::list_directory(folder);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].name, "old.dmg");
  EXPECT_EQ((*listed)[0].path, at("updates/old.dmg"));  // named by the path it was opened with
  EXPECT_TRUE(platform::is_regular_file(folder, "old.dmg"));
  EXPECT_TRUE(platform::delete_file(folder, "old.dmg"));
  EXPECT_TRUE(platform::write_new_file(folder, "new.dmg", "bytes"));
  EXPECT_EQ(entries(at("moved")), std::set<std::string>{"new.dmg"});
  EXPECT_EQ(read(at("elsewhere/old.dmg")), "keep");
  // Any name that is empty, "." or "..", or that holds a slash, is refused for writing and for
  // deleting.
  for (const char* name : {"", ".", "..", "a/b"}) {
    auto refused = platform::write_new_file(folder, name, "x");
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error(), "Not a plain file name") << name;
    EXPECT_FALSE(platform::delete_file(folder, name)) << name;
  }
}

struct FinalNameRow {
  const char* name;
  // make receives the final path and an outside path that a dangling link can point to.
  std::function<void(const std::string& path, const std::string& outside)> make;  // nothing: no entry
  std::string error;                                                              // empty: the write succeeds
};

class FinalName : public Files, public ::testing::WithParamInterface<FinalNameRow> {};

// What stands under the name is replaced only when it is a regular file, and
// is never opened: a FIFO would block a writer that opened it.
TEST_P(FinalName, IsReplacedOnlyWhenARegularFile) {
  const auto& row = GetParam();
  fs::create_directory(at("updates"));
  const std::string path = at("updates/Vorlix.dmg");
  const std::string outside = at("outside");
  if (row.make) {
    row.make(path, outside);
  }
  // The kind of entry found before the write is kept, so that a refused write can be shown to have
  // left it unchanged.
  auto before = fs::symlink_status(path).type();
  // The folder is opened for this one call only; the temporary OpenFolder lives until the end of
  // the statement.
  auto written = platform::write_new_file(open(at("updates")), "Vorlix.dmg", "new bytes");
  if (row.error.empty()) {
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular);
    EXPECT_EQ(read(path), "new bytes");
    EXPECT_EQ(mode_of(path), 0644u);  // 0666 before the umask, never executable
  } else {
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), row.error);
    EXPECT_EQ(fs::symlink_status(path).type(), before);
  }
  EXPECT_FALSE(fs::exists(outside));                                       // nothing was written through a link
  EXPECT_EQ(entries(at("updates")), std::set<std::string>{"Vorlix.dmg"});  // no temporary left
}

// Rows are named after their first field. The link rows point at /tmp and /etc/hostname, and they
// must still be symbolic links after the write is refused.
INSTANTIATE_TEST_SUITE_P(
    Kinds, FinalName,
    ::testing::Values(
        FinalNameRow{"missing", nullptr, ""},
        FinalNameRow{"regular_file",
                     [](const std::string& p, const std::string&) { std::ofstream(p) << "old old old"; }, ""},
        FinalNameRow{"sub_folder", [](const std::string& p, const std::string&) { fs::create_directory(p); },
                     "Is a directory"},
        FinalNameRow{"fifo", [](const std::string& p, const std::string&) { ::mkfifo(p.c_str(), 0644); },
                     "Is not a regular file"},
        FinalNameRow{"dangling_link",
                     [](const std::string& p, const std::string& outside) { fs::create_symlink(outside, p); },
                     "Is a symbolic link"},
        FinalNameRow{"link_to_folder", [](const std::string& p, const std::string&) { fs::create_symlink("/tmp", p); },
                     "Is a symbolic link"},
        FinalNameRow{"link_to_file",
                     [](const std::string& p, const std::string&) { fs::create_symlink("/etc/hostname", p); },
                     "Is a symbolic link"}),
    [](const auto& info) { return std::string(info.param.name); });

// In the opened folder a failed write leaves the old file with "old" in it and no other entry; the
// limit object goes out of scope before the asserts, which restores the limit.
TEST_F(Files, FailedFolderWriteLeavesTheOldFileAndNoTemporary) {
  fs::create_directory(at("updates"));
  touch(at("updates/Vorlix.dmg"), "old");
  auto folder = open(at("updates"));
  platform::Status written;
  {
    FileSizeLimit limit(4096);
    written = platform::write_new_file(folder, "Vorlix.dmg", std::string(100'000, 'b'));
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "File too large");
  EXPECT_EQ(read(at("updates/Vorlix.dmg")), "old");
  EXPECT_EQ(entries(at("updates")), std::set<std::string>{"Vorlix.dmg"});
}

TEST_F(Files, WriterKilledHalfWayLeavesOnlyATemporary) {
  fs::create_directory(at("updates"));
  touch(at("updates/Vorlix.dmg"), "old");
  // A forked child does the write, so its death by SIGXFSZ leaves the test process running.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The default action of SIGXFSZ ends the process inside the write, with
    // no chance to tidy up, as a kill would.
    ::signal(SIGXFSZ, SIG_DFL);
    // Soft and hard limits are both 262,144 bytes, so the child dies the moment its file would
    // grow past that size.
    struct rlimit small {
      262'144, 262'144
    };
    ::setrlimit(RLIMIT_FSIZE, &small);
    auto folder = platform::open_folder(at("updates"));
    if (folder) {
      (void)platform::write_new_file(*folder, "Vorlix.dmg", std::string(1'000'000, 'b'));
    }
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
  EXPECT_EQ(read(at("updates/Vorlix.dmg")), "old");
  // The old file is untouched, and exactly one more entry holds the 262,144 bytes written before
  // the kill, named with the partial-file prefix.
  auto names = entries(at("updates"));
  ASSERT_EQ(names.size(), 2u);
  names.erase("Vorlix.dmg");
  const std::string partial = *names.begin();
  EXPECT_TRUE(partial.starts_with(platform::PARTIAL_FILE_PREFIX)) << partial;
  EXPECT_EQ(fs::file_size(at("updates/" + partial)), 262'144u);
  EXPECT_TRUE(platform::is_regular_file(open(at("updates")), partial));  // a clean-up of regular files takes it
}

// Opening a FIFO for writing blocks until a reader appears, so this test would hang unless both
// calls refuse it without opening it.
TEST_F(Files, WriteRefusesAFifoWithoutBlocking) {
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
  EXPECT_FALSE(platform::write_new_file(at("fifo"), "x"));
  auto locked = platform::lock_file_exclusive(at("fifo"));
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error(), "Is not a regular file");
  fs::create_symlink(at("elsewhere"), at("lock-link"));
  // Locking through a dangling link fails and does not create the file the link points to.
  EXPECT_FALSE(platform::lock_file_exclusive(at("lock-link")));
  EXPECT_FALSE(fs::exists(at("elsewhere")));
}

// One slash joins the two parts whatever either side has, and an empty part adds nothing.
TEST_F(Files, JoinsWithOneSlash) {
  EXPECT_EQ(platform::join_path("/a", "b"), "/a/b");
  EXPECT_EQ(platform::join_path("/a/", "b"), "/a/b");
  EXPECT_EQ(platform::join_path("/a", "/b"), "/a/b");
  EXPECT_EQ(platform::join_path("/a", ""), "/a");
  EXPECT_EQ(platform::join_path("", "b"), "b");
}

TEST_F(Files, LockWaitsForTheHolder) {
  auto first = platform::lock_file_exclusive(at("lock"));
  ASSERT_TRUE(first) << first.error();
  std::atomic<bool> second_has_it{false};
  // The second lock runs on another thread and blocks while the first is held; after 200 ms it
  // must still be waiting.
  std::thread other([&] {
    auto second = platform::lock_file_exclusive(at("lock"));
    second_has_it = second.has_value();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(second_has_it);
  // Resetting the held lock releases it, which lets the waiting thread finish, so join returns.
  first->reset();
  other.join();
  EXPECT_TRUE(second_has_it);
  // Taking a lock creates no missing parent folders.
  EXPECT_FALSE(platform::lock_file_exclusive(at("missing/lock")));
}

}  // namespace
