// The default window icon's folder under the user's runtime folder: made
// private, refused when something else stands in its place, and removed with
// the icon.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "support/shell_harness.hpp"
#include "window_icon.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t kRedSquare[] = {0xff, 0, 0, 0xff, 0xff, 0, 0, 0xff, 0xff, 0, 0, 0xff, 0xff, 0, 0, 0xff};

platform::DefaultWindowIcon red_square() { return {.rgba = kRedSquare, .width = 2, .height = 2}; }

TEST(GtkWindowIcon, PrivateFolderRefusesALinkAndGoesWithTheIcon) {
  auto ran = gtk_test::run_with_shell({gtk_test::test_context()}, [&](platform::ShellApp) {
    const fs::path runtime = g_get_user_runtime_dir();
    const fs::path folder = runtime / "icon-test.icons";
    const fs::path elsewhere = runtime / "icon-test-elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, folder);

    // A link in the folder's place: nothing is written through it.
    auto through_link = gtk_test::on_main<platform::Status>([] {
      platform::gtk::IconFolder icon;
      return icon.install(red_square(), "icon-test");
    });
    ASSERT_FALSE(through_link);
    EXPECT_NE(through_link.error().find("no private icon folder"), std::string::npos) << through_link.error();
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(fs::is_symlink(folder));
    fs::remove(folder);

    // In its own folder the icon is written, and goes with its folder.
    gtk_test::on_main<bool>([&] {
      platform::gtk::IconFolder icon;
      auto installed = icon.install(red_square(), "icon-test");
      EXPECT_TRUE(installed) << (installed ? "" : installed.error());
      EXPECT_TRUE(fs::exists(folder / "hicolor/2x2/apps/icon-test.png"));
      struct stat st {};
      EXPECT_EQ(::lstat(folder.c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      return true;
    });
    EXPECT_FALSE(fs::exists(folder));
    fs::remove(elsewhere);
  });
  EXPECT_TRUE(ran) << ran.error();
}

}  // namespace
