#include <gtest/gtest.h>

#include "shell/shell-settings.h"

namespace ui {
namespace {

TEST(ShellSettingsTest, DefaultsAndPortBits) {
  MemoryKeyValues key;
  ShellSettings s = ReadShellSettings(key);
  EXPECT_EQ(s.logLevel, 1);
  EXPECT_FALSE(s.logOnFile);
  EXPECT_EQ(s.logFileName, "");
  EXPECT_EQ(s.startPort, 8081);
  EXPECT_EQ(s.endPort, 8100);

  key.WriteDword("StartPort", 70000);  // low 16 bits: 4464
  s = ReadShellSettings(key);
  EXPECT_EQ(s.startPort, 4464);
  EXPECT_EQ(s.endPort, 4483);
  key.WriteDword("StartPort", 65530);  // the default end wraps like a 16-bit sum
  EXPECT_EQ(ReadShellSettings(key).endPort, 13);
  key.WriteDword("EndPort", 0x10000 + 9000);
  EXPECT_EQ(ReadShellSettings(key).endPort, 9000);

  key.WriteDword("LogLevel", 3);  // taken as read
  key.WriteString("LogOnFile", "1");  // wrong type: default
  EXPECT_EQ(ReadShellSettings(key).logLevel, 3);
  EXPECT_FALSE(ReadShellSettings(key).logOnFile);
}

TEST(ShellSettingsTest, WritesTheLogSettingsBack) {
  MemoryKeyValues key;
  WriteLogSettings(key, 6, true, "/tmp/v.log");
  const ShellSettings s = ReadShellSettings(key);
  EXPECT_EQ(s.logLevel, 6);
  EXPECT_TRUE(s.logOnFile);
  EXPECT_EQ(s.logFileName, "/tmp/v.log");
  EXPECT_FALSE(key.Exists("StartPort"));
}

}  // namespace
}  // namespace ui
