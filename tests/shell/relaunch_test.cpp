/*
 * Checks the private per-user folder, the copy of the installed program made for a relaunch,
 * removal of old copies and the whole relaunch. RelaunchFromCopy puts its copy under
 * PrivateBaseFolder in a folder named vntDesktop_<pid>. It clears earlier copies that no process
 * uses, then starts the copy in its own folder with the arguments that RelaunchArguments builds.
 * The folder checks refuse symlinks and folders open to others.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "shell/private-folder.h"
#include "shell/relaunch.h"
#include "win/process.h"
#include "temp_dir.h"

namespace ui {
namespace {

namespace fs = std::filesystem;
using shelltest::ReadFile;
using shelltest::ScopedEnv;
using shelltest::TempDir;
using shelltest::WriteFile;

// Returns the permission bits, with setuid, setgid and sticky, of the path itself rather than a
// link's target; 0 when the path does not exist.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

TEST(PrivateFolderTest, CreatesNarrowsAndRefuses) {
  TempDir dir;
  const std::string folder = dir / "mine";
  ASSERT_TRUE(EnsurePrivateFolder(folder));
  EXPECT_EQ(ModeOf(folder), 0700u);
  ::chmod(folder.c_str(), 0755);
  // A folder readable by others is not private; EnsurePrivateFolder narrows it back to 0700 rather
  // than failing.
  EXPECT_FALSE(IsPrivateFolder(folder));
  ASSERT_TRUE(EnsurePrivateFolder(folder));
  EXPECT_EQ(ModeOf(folder), 0700u);

  // A symlink to a folder of ours is no private folder, and is not followed.
  fs::create_symlink(folder, dir / "link");
  // The link points at a private folder, yet it is refused.
  EXPECT_FALSE(EnsurePrivateFolder(dir / "link"));
  EXPECT_FALSE(IsPrivateFolder(dir / "link"));

  ScopedEnv tmp("TMPDIR", dir.path() + "/");
  // A trailing slash in TMPDIR still yields dir/vntdesktop-<euid>.
  EXPECT_EQ(PrivateBaseFolder(), dir / ("vntdesktop-" + std::to_string(::geteuid())));
}

class RelaunchTest : public testing::Test {
 protected:
  // Sets up an installed folder with the executable, a library, a hidden file and a subfolder,
  // beside a base folder of mode 0700.
  void SetUp() override {
    fs::create_directories(_installed);
    WriteFile(_installed + "/VntDesktop", "program");
    ::chmod((_installed + "/VntDesktop").c_str(), 0755);
    WriteFile(_installed + "/libvntplatform.so", "library");
    WriteFile(_installed + "/.hidden", "secret");
    fs::create_directories(_installed + "/sub");
    WriteFile(_installed + "/sub/inner", "x");
    fs::create_directories(_base);
    ::chmod(_base.c_str(), 0700);
  }

  TempDir _dir;
  std::string _installed = _dir / "Program Files/Ventaro";
  std::string _base = _dir / "base";
};

TEST_F(RelaunchTest, CopyHoldsTheExecutableAndPlainFilesOnly) {
  const auto copy = MakeRelaunchCopy(_installed + "/VntDesktop", _base, 4242);
  ASSERT_TRUE(copy);
  // The copy folder takes the given number as its suffix, and the executable is copied with mode
  // 0700.
  EXPECT_EQ(*copy, _base + "/vntDesktop_4242/VntDesktop");
  EXPECT_EQ(ModeOf(_base + "/vntDesktop_4242"), 0700u);
  EXPECT_EQ(ReadFile(*copy), "program");
  EXPECT_EQ(ModeOf(*copy), 0700u);
  EXPECT_EQ(ReadFile(_base + "/vntDesktop_4242/libvntplatform.so"), "library");
  // Plain files beside the executable are copied; hidden files and subfolders are left out.
  EXPECT_FALSE(fs::exists(_base + "/vntDesktop_4242/.hidden"));
  EXPECT_FALSE(fs::exists(_base + "/vntDesktop_4242/sub"));

  // The folder is made exclusively: an existing one (or a link) is not reused.
  EXPECT_FALSE(MakeRelaunchCopy(_installed + "/VntDesktop", _base, 4242));
  // A link named like a copy folder is refused, and its target stays empty.
  fs::create_directory_symlink(_dir / "elsewhere", _base + "/vntDesktop_7");
  fs::create_directories(_dir / "elsewhere");
  EXPECT_FALSE(MakeRelaunchCopy(_installed + "/VntDesktop", _base, 7));
  EXPECT_TRUE(fs::is_empty(_dir / "elsewhere"));

  // A missing executable gives no copy.
  EXPECT_FALSE(MakeRelaunchCopy(_installed + "/Missing", _base, 4343));
}

TEST_F(RelaunchTest, OldCopiesGoUnlessTheyRunOrAreNoFolders) {
  fs::create_directories(_base + "/vntDesktop_11/deep");
  WriteFile(_base + "/vntDesktop_11/deep/file", "x");
  fs::create_directories(_base + "/vntDesktop_12");
  WriteFile(_base + "/vntDesktop_13", "a plain file");
  WriteFile(_dir / "outside", "keep");
  fs::create_symlink(_dir / "outside", _base + "/vntDesktop_12/link");
  fs::create_directory_symlink(_dir.path(), _base + "/vntDesktop_14");
  fs::create_directories(_base + "/other");

  // A copy that still runs: its executable lives in the folder.
  fs::create_directories(_base + "/vntDesktop_15");
  fs::copy_file("/bin/sleep", _base + "/vntDesktop_15/sleep");
  ::chmod((_base + "/vntDesktop_15/sleep").c_str(), 0700);
  const pid_t running = win::SpawnDetached({_base + "/vntDesktop_15/sleep", "30"},
                                         {.folder = (_base + "/vntDesktop_15").c_str()});
  ASSERT_GT(running, 0);
  // Waits up to 200 times 10 ms for the started process to show as using the folder.
  for (int i = 0; i < 200 && !IsFolderInUse(_base + "/vntDesktop_15"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(IsFolderInUse(_base + "/vntDesktop_15"));

  // Removes _11 with its nested content, and _12 while the file its link points at survives. Keeps
  // the plain file _13, the link _14, the unprefixed "other" folder and the running _15.
  RemoveOldCopies(_base);
  EXPECT_FALSE(fs::exists(_base + "/vntDesktop_11"));
  EXPECT_FALSE(fs::exists(_base + "/vntDesktop_12"));
  EXPECT_EQ(ReadFile(_dir / "outside"), "keep");
  EXPECT_TRUE(fs::is_regular_file(_base + "/vntDesktop_13"));
  EXPECT_TRUE(fs::is_symlink(_base + "/vntDesktop_14"));
  EXPECT_TRUE(fs::exists(_base + "/other"));
  EXPECT_TRUE(fs::exists(_base + "/vntDesktop_15/sleep"));

  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  RemoveOldCopies(_base);
  // Once its process has ended and been reaped, the folder is removed.
  EXPECT_FALSE(fs::exists(_base + "/vntDesktop_15"));
}

TEST(RelaunchArgumentsTest, InstalledPathIsOneArgument) {
  EXPECT_EQ(RelaunchArguments("/t/vntDesktop_9/VntDesktop", "/opt/Program Files/VntDesktop", false),
            (std::vector<std::string>{"/t/vntDesktop_9/VntDesktop", "--reloaded", "/opt/Program Files/VntDesktop"}));
  // A true third argument puts --lognetop before --reloaded. The installed path comes last and
  // stays one argument even with a space.
  EXPECT_EQ(RelaunchArguments("/c", "/i", true), (std::vector<std::string>{"/c", "--lognetop", "--reloaded", "/i"}));
}

TEST_F(RelaunchTest, WholeRelaunchStartsTheCopyInItsFolder) {
  // The "program" is a script that records its arguments and folder.
  WriteFile(_installed + "/VntDesktop", "#!/bin/sh\npwd > \"$TMPDIR/ran\"; printf '%s\\n' \"$@\" >> \"$TMPDIR/ran\"\n");
  ScopedEnv tmp("TMPDIR", _dir.path());
  const std::string base = _dir / ("vntdesktop-" + std::to_string(::geteuid()));
  // A stale copy folder that no process uses, which the relaunch clears.
  fs::create_directories(base + "/vntDesktop_1");

  // Returns the pid of the started copy, a child of this process, so the test can wait for it.
  const int pid = RelaunchFromCopy(_installed + "/VntDesktop", 0, true);
  ASSERT_GT(pid, 0);
  ::waitpid(pid, nullptr, 0);
  // The copy folder is named after this process's pid.
  const std::string copyFolder = base + "/vntDesktop_" + std::to_string(::getpid());
  EXPECT_EQ(ReadFile(_dir / "ran"), copyFolder + "\n--lognetop\n--reloaded\n" + _installed + "/VntDesktop\n");
  EXPECT_FALSE(fs::exists(base + "/vntDesktop_1"));

  // A temporary folder that cannot hold the base folder: no copy, -1.
  WriteFile(_dir / "not-a-folder", "");
  ScopedEnv broken("TMPDIR", _dir / "not-a-folder");
  // TMPDIR is a file, so the base folder cannot be made and -1 comes back.
  EXPECT_EQ(RelaunchFromCopy(_installed + "/VntDesktop", 0, false), -1);
}

}  // namespace
}  // namespace ui
