// The default token key: the "TokenKey" setting, overridden by VNT_TOKEN_KEY.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/settings.h"
#include "registry_fixture.h"
#include "token.h"

namespace {

using TokenKeySetting = FreshRegistry;

TEST_F(TokenKeySetting, SettingWithEnvironmentOverride) {
  unsetenv("VNT_TOKEN_KEY");
  EXPECT_EQ(rurDefaultTokenKey(), "");  // none built in
  ASSERT_EQ(win::WriteSettingString("TokenKey", "0123456789abcdef0123456789abcdef"), 0);
  EXPECT_EQ(rurDefaultTokenKey(), "0123456789abcdef0123456789abcdef");
  setenv("VNT_TOKEN_KEY", "fedcba9876543210fedcba9876543210", 1);
  EXPECT_EQ(rurDefaultTokenKey(), "fedcba9876543210fedcba9876543210");
  unsetenv("VNT_TOKEN_KEY");
}

}  // namespace
