// The code page reads its setting once, at the first use in the process; this
// test is a process of its own so that nothing asked for the code page before.
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/settings.h"
#include "registry_fixture.h"

namespace {

using CodePageSetting = FreshRegistry;

TEST_F(CodePageSetting, FirstUseReadsTheAnsiCodePageSetting) {
  ASSERT_EQ(win::WriteSettingDword("AnsiCodePage", 1251), 0);
  EXPECT_EQ(win::GetACP(), 1251u);
  EXPECT_EQ(win::ToWide("\xC0"), u"\u0410");
  ASSERT_EQ(win::WriteSettingDword("AnsiCodePage", 1250), 0);
  EXPECT_EQ(win::GetACP(), 1251u);  // read once
  win::SetACP(1252);
  EXPECT_EQ(win::GetACP(), 1252u);
}

}  // namespace
