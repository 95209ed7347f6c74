/*
 * Checks how the single-instance lock is named from the session or display. It also checks that
 * one holder per name is allowed within this process and across a forked child, and that
 * CloseInstanceMutex frees the name. The lock file lies under the runtime folder, or under a
 * per-user folder when that one is open to all.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.h"
#include "win/instance-mutex.h"

namespace win {
namespace {

using shelltest::ScopedEnv;
using shelltest::TempDir;

TEST(InstanceMutexTest, NameFromSessionElseDisplay) {
  ScopedEnv display("DISPLAY", ":77.0");
  {
    ScopedEnv session("XDG_SESSION_ID", "c3");
    // The session id is the suffix when it is set and usable in a file name.
    EXPECT_EQ(GetInstanceMutexName(), "VntDesktop_c3");
  }
  {
    ScopedEnv session("XDG_SESSION_ID", "../x");  // not usable as a name: the display counts
    // ":77.0" gives 77: the screen number after the dot is dropped.
    EXPECT_EQ(GetInstanceMutexName(), "VntDesktop_77");
  }
  ::unsetenv("XDG_SESSION_ID");
  EXPECT_EQ(GetInstanceMutexName(), "VntDesktop_77");
  {
    ScopedEnv other("DISPLAY", "host:12");
    // The host name before the colon is dropped.
    EXPECT_EQ(GetInstanceMutexName(), "VntDesktop_12");
  }
  ::unsetenv("DISPLAY");
  // With neither variable set there is no name.
  EXPECT_EQ(GetInstanceMutexName(), "");
}

TEST(InstanceMutexTest, OneHolderPerSession) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0700);
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());

  InstanceMutex first = CreateSingleInstanceMutex("VntDesktop_5");
  ASSERT_TRUE(first.IsHeld());
  EXPECT_FALSE(CreateSingleInstanceMutex("VntDesktop_5").IsHeld());
  EXPECT_TRUE(CreateSingleInstanceMutex("VntDesktop_6").IsHeld());

  // Another process sees it held too, and the lock does not leak into it.
  const pid_t child = ::fork();
  // The child exits with 1 if it got the lock, so status 0 means it saw the lock held.
  if (child == 0) ::_exit(CreateSingleInstanceMutex("VntDesktop_5").IsHeld() ? 1 : 0);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);

  CloseInstanceMutex(first);
  // After closing, the same name can be taken again.
  EXPECT_TRUE(CreateSingleInstanceMutex("VntDesktop_5").IsHeld());
}

TEST(InstanceMutexTest, OpenRuntimeFolderIsNotUsed) {
  TempDir dir;
  ::chmod(dir.path().c_str(), 0777);
  ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
  ScopedEnv tmp("TMPDIR", dir.path());
  // A runtime folder writable by all is passed over, and the lock goes into a per-user
  // vntdesktop-<euid> folder instead.
  InstanceMutex held = CreateSingleInstanceMutex("VntDesktop_5");
  ASSERT_TRUE(held.IsHeld());
  EXPECT_TRUE(std::filesystem::exists(dir / ("vntdesktop-" + std::to_string(::geteuid()) + "/VntDesktop_5.lock")));
  EXPECT_FALSE(std::filesystem::exists(dir / "VntDesktop_5.lock"));
}

}  // namespace
}  // namespace win
