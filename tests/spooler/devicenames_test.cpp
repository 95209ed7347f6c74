// The device names of a printer list: one rule for the program's list and
// the spooler library's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/spooler/devicenames.h"

namespace {

using win::rurPrinterDeviceNames;

std::string Repeat(char c, size_t n) { return std::string(n, c); }

TEST(DeviceNames, TableOfLists) {
  const std::string long92a = Repeat('P', 88) + "AAAA";
  const std::string long92b = Repeat('P', 88) + "BBBB";
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<std::string> devices;
  };
  const Case cases[] = {
      {"short names stay", {"VntOffice", "AlphaRaw"}, {"VntOffice", "AlphaRaw"}},
      {"78 characters stay", {Repeat('a', 78)}, {Repeat('a', 78)}},
      {"79 characters fill the field", {Repeat('a', 79)}, {Repeat('a', 75) + "~10"}},
      {"two names alike in 88 characters",
       {long92a, long92b},
       {Repeat('P', 75) + "~10", Repeat('P', 75) + "~11"}},
      {"a later short name of that form is left to it, any case",
       {long92a, Repeat('p', 75) + "~10"},
       {Repeat('P', 75) + "~11", Repeat('p', 75) + "~10"}},
      {"an earlier short name of that form too",
       {Repeat('P', 75) + "~10", long92a},
       {Repeat('P', 75) + "~10", Repeat('P', 75) + "~11"}},
  };
  for (const Case& c : cases) EXPECT_EQ(rurPrinterDeviceNames(c.names), c.devices) << c.what;
  EXPECT_TRUE(rurPrinterDeviceNames({}).empty());
}

// Three-digit numbers keep the name at 78 characters; past 500 the search
// stops at 500.
TEST(DeviceNames, NumbersUpTo500) {
  std::vector<std::string> names;
  for (int i = 0; i < 493; ++i) names.push_back(Repeat('Q', 80) + std::to_string(i));
  std::vector<std::string> devices = rurPrinterDeviceNames(names);
  ASSERT_EQ(devices.size(), names.size());
  EXPECT_EQ(devices[89], Repeat('Q', 75) + "~99");
  EXPECT_EQ(devices[90], Repeat('Q', 74) + "~100");
  EXPECT_EQ(devices[490], Repeat('Q', 74) + "~500");
  EXPECT_EQ(devices[491], Repeat('Q', 74) + "~500");
  for (const std::string& device : devices) EXPECT_LE(device.size(), 78u);
}

}  // namespace
