// File operations on a private temporary folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/files.hpp"

namespace {

namespace fs = std::filesystem;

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
  static mode_t mode_of(const std::string& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 07777;
  }

  std::string dir_;
  mode_t old_umask_ = 0;
};

TEST_F(Files, ListsRawNamesWithFullPaths) {
  touch(at("a.dmg"));
  touch(at(".hidden"));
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
  auto again = platform::delete_file(at("link"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "No such file or directory");
}

TEST_F(Files, MakesMissingParentsAndAcceptsExisting) {
  std::string deep = at("a/b//c");
  ASSERT_TRUE(platform::make_directories(deep));
  EXPECT_TRUE(fs::is_directory(at("a/b/c")));
  EXPECT_EQ(mode_of(at("a/b")), 0755u);  // 0777 before the umask
  EXPECT_TRUE(platform::make_directories(deep));
  EXPECT_TRUE(platform::make_directories(deep + "/"));
  touch(at("plain"));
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
  ASSERT_TRUE(platform::write_new_file(path, std::string("new\0bytes", 9)));
  EXPECT_EQ(read(path), std::string("new\0bytes", 9));
  fs::create_directory(at("folder"));
  auto onto_folder = platform::write_new_file(at("folder"), "x");
  ASSERT_FALSE(onto_folder);
  EXPECT_EQ(onto_folder.error(), "Is a directory");
  EXPECT_TRUE(fs::is_directory(at("folder")));
  EXPECT_FALSE(platform::write_new_file(at(std::string(300, 'n')), "x"));
}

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
  std::thread other([&] {
    auto second = platform::lock_file_exclusive(at("lock"));
    second_has_it = second.has_value();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(second_has_it);
  first->reset();
  other.join();
  EXPECT_TRUE(second_has_it);
  EXPECT_FALSE(platform::lock_file_exclusive(at("missing/lock")));
}

}  // namespace
