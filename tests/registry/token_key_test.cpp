// The default token key: the "TokenKey" setting, overridden by VNT_TOKEN_KEY.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/settings.h"
#include "request_builder.h"
#include "util/log.h"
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

namespace {

using TokenKeyNotLogged = FreshRegistry;

// The token key can be written and read through the registry service like any
// value; at the most verbose level none of its records shows it.
TEST_F(TokenKeyNotLogged, ThroughTheRegistryService) {
  unsetenv("VNT_TOKEN_KEY");
  const std::string key = "0123456789abcdef0123456789abcdef";
  const std::string program = "HKEY_CURRENT_USER\\Software\\Kestova\\Ventaro Desktop";
  std::vector<std::string> records;
  int savedLevel = util::GetLogLevel();
  util::SetLogLevel(util::kLogTrace);
  util::SetLogSink([&](const util::LogRecord& r) { records.emplace_back(r.message); });

  EXPECT_EQ(RegistryRequest(16).S(program).S("TokenKey").U32(1).LS(key).Send(), std::string("{\"response\": 0}\0", 16));
  EXPECT_EQ(rurDefaultTokenKey(), key);
  auto read = RegistryRequest(15).S(program).S("tokenkey").Send();  // READ VALUE
  ASSERT_TRUE(read);
  EXPECT_NE(read->find(key), std::string::npos);
  // ENUM VALUE of the program key: the value comes back, the log hides it.
  win::HKEY handle = 0;
  ASSERT_EQ(win::RegOpenKeyExA(win::HKEY_CURRENT_USER, "Software\\Kestova\\Ventaro Desktop", 0, win::KEY_READ, &handle),
            0);
  auto listed = RegistryRequest(7).U32(handle).U32(0).U32(64).U32(64).Send();
  win::RegCloseKey(handle);
  ASSERT_TRUE(listed);
  EXPECT_NE(listed->find(key), std::string::npos);

  util::SetLogSink(nullptr);
  util::SetLogLevel(savedLevel);
  ASSERT_FALSE(records.empty());
  std::string hexKey;
  for (unsigned char c : key.substr(0, 8)) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    hexKey += hex;
  }
  for (const std::string& record : records) {
    EXPECT_EQ(record.find(key), std::string::npos) << record;
    EXPECT_EQ(record.find(hexKey), std::string::npos) << record;
  }
}

}  // namespace
