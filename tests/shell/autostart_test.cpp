/*
 * Checks the autostart entry text and SetAutorun, which keeps a quoted run value in a key-value
 * store and a desktop entry at $XDG_CONFIG_HOME/autostart/vntdesktop.desktop in step. They stay in
 * step through enabling, disabling and a failed write. Each test points XDG_CONFIG_HOME at a fresh
 * temporary folder.
 */
#include <gtest/gtest.h>

#include "shell/autostart.h"
#include "temp_dir.h"

namespace ui {
namespace {

using shelltest::ReadFile;
using shelltest::ScopedEnv;
using shelltest::TempDir;

TEST(AutostartTest, EntryQuotesThePath) {
  EXPECT_EQ(AutostartEntryText("/opt/Ventaro Desktop/VntDesktop").value(),
            "[Desktop Entry]\nType=Application\nName=Ventaro Desktop\n"
            "Exec=\"/opt/Ventaro Desktop/VntDesktop\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  // Reserved characters escaped inside the quotes, then as a string value.
  EXPECT_NE(AutostartEntryText("/a\"b$c`d\\e%f").value().find("Exec=\"/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\"\n"),
            std::string::npos);
  // A newline in the path would start a new line of the entry, so no text is made.
  EXPECT_FALSE(AutostartEntryText("/a\nExec=evil").has_value());
}

TEST(AutostartTest, EnableAndDisableKeepRunValueAndEntryInStep) {
  TempDir dir;
  ScopedEnv config("XDG_CONFIG_HOME", dir.path());
  const std::string entry = dir / "autostart/vntdesktop.desktop";
  EXPECT_EQ(AutostartEntryPath(), entry);
  MemoryKeyValues run;

  // An empty path cannot be enabled, and the state stays off.
  EXPECT_FALSE(SetAutorun(run, true, ""));
  EXPECT_FALSE(IsAutorunEnabled(run));

  ASSERT_TRUE(SetAutorun(run, true, "/opt/v d/VntDesktop"));
  EXPECT_TRUE(IsAutorunEnabled(run));
  EXPECT_EQ(run.ReadString("Ventaro Desktop"), "\"/opt/v d/VntDesktop\"");
  EXPECT_NE(ReadFile(entry).find("Exec=\"/opt/v d/VntDesktop\""), std::string::npos);

  EXPECT_TRUE(SetAutorun(run, false, ""));
  EXPECT_TRUE(SetAutorun(run, false, ""));  // twice: still a success
  EXPECT_FALSE(IsAutorunEnabled(run));
  EXPECT_FALSE(std::filesystem::exists(entry));

  // When the run value cannot be written, enabling fails and no entry file is left behind.
  run.failWrites = true;
  EXPECT_FALSE(SetAutorun(run, true, "/opt/VntDesktop"));
  EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST(AutostartTest, SymlinkInTheEntrysPlaceIsReplacedNotFollowed) {
  TempDir dir;
  ScopedEnv config("XDG_CONFIG_HOME", dir.path());
  std::filesystem::create_directories(dir / "autostart");
  shelltest::WriteFile(dir / "victim", "keep");
  std::filesystem::create_symlink(dir / "victim", dir / "autostart/vntdesktop.desktop");
  MemoryKeyValues run;
  ASSERT_TRUE(SetAutorun(run, true, "/opt/VntDesktop"));
  // The link is replaced by a plain file, so its target keeps its content.
  EXPECT_EQ(ReadFile(dir / "victim"), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "autostart/vntdesktop.desktop"));
}

}  // namespace
}  // namespace ui
