// The registry's handling of computed keys, with a provider of the test's own
// in place of the spooler's: where the keys show, their order, read-only
// handles, keys that go away, and one read per key-information call.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/computedkeys.h"
#include "platform/registry/registry.h"
#include "registry_fixture.h"

namespace {

using namespace win;

// Owns "Top\Computed" and every path below it; keys from a table the test edits.
class TableProvider final : public reg::ComputedKeyProvider {
 public:
  // Compares the folded path, so any spelling of Top\Computed is owned; a sibling such as
  // Top\ComputedX is not, because of the required backslash.
  bool Owns(std::string_view path) const override {
    std::string folded = reg::FoldName(path);
    return folded == "TOP\\COMPUTED" || folded.starts_with("TOP\\COMPUTED\\");
  }
  // Counts every call, found or not, before taking the lock; a missing path answers
  // ERROR_FILE_NOT_FOUND.
  LSTATUS Read(std::string_view path, reg::ComputedKey* key) const override {
    ++reads;
    std::lock_guard<std::mutex> guard(lock);
    auto found = keys.find(reg::FoldName(path));
    if (found == keys.end()) return ERROR_FILE_NOT_FOUND;
    *key = found->second;
    return ERROR_SUCCESS;
  }
  // The single root below which computed keys start. The registry lists the keys above it, here
  // Top, as the way down even when the hive stores nothing.
  std::vector<std::string> Roots() const override { return {"Top\\Computed"}; }

  mutable std::mutex lock;
  // Atomic and mutable because Read is const and a test resets the count between calls.
  mutable std::atomic<int> reads{0};
  std::map<std::string, reg::ComputedKey> keys;  // by folded path
};

// The stored size includes the NUL, so 1 and 2 are two bytes each, which gives the maxData of 2
// checked below.
reg::StoredValue Text(const char* text) { return {REG_SZ, std::string(text, std::strlen(text) + 1), false}; }

class ComputedKeys : public FreshRegistry {
 protected:
  void SetUp() override {
    FreshRegistry::SetUp();
    _saved = reg::MachineKeyProvider();
    // Sub-key names are given unsorted, and the registry lists them as Alpha, beta, gamma. Values
    // keep the table's order, Second before first.
    _provider.keys["TOP\\COMPUTED"] = {{"beta", "Alpha", "gamma"}, {}};
    _provider.keys["TOP\\COMPUTED\\ALPHA"] = {{}, {{"Second", Text("2")}, {"first", Text("1")}}};
    reg::SetMachineKeyProvider(&_provider);
  }
  void TearDown() override {
    // Restores the provider saved in SetUp so that no later test sees this fixture's table.
    reg::SetMachineKeyProvider(_saved);
    FreshRegistry::TearDown();
  }
  std::vector<std::string> SubKeys(HKEY key) {
    std::vector<std::string> names;
    char name[64];
    for (DWORD i = 0; RegEnumKeyA(key, i, name, sizeof(name)) == ERROR_SUCCESS; ++i) names.push_back(name);
    return names;
  }

  const reg::ComputedKeyProvider* _saved = nullptr;
  TableProvider _provider;
};

TEST_F(ComputedKeys, ShowBesideStoredKeysInRegistryOrder) {
  HKEY top = 0, computed = 0, stored = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "top", 0, KEY_READ, &top), ERROR_SUCCESS);
  EXPECT_EQ(SubKeys(top), std::vector<std::string>{"Computed"});
  EXPECT_EQ(SubKeys(HKEY_LOCAL_MACHINE), std::vector<std::string>{"Top"});
  ASSERT_EQ(RegOpenKeyExA(top, "COMPUTED", 0, KEY_READ, &computed), ERROR_SUCCESS);
  // Opening with COMPUTED still lists the names in the table's spelling, sorted without regard to
  // case.
  EXPECT_EQ(SubKeys(computed), (std::vector<std::string>{"Alpha", "beta", "gamma"}));

  // A stored sibling: both listed, in order, each name once.
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Top\\Between", &stored), ERROR_SUCCESS);
  RegCloseKey(stored);
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "TOP\\Zeta", &stored), ERROR_SUCCESS);
  RegCloseKey(stored);
  // The stored Between and Zeta merge with the computed Computed in one sorted list, while
  // HKEY_LOCAL_MACHINE still shows Top once.
  EXPECT_EQ(SubKeys(top), (std::vector<std::string>{"Between", "Computed", "Zeta"}));
  EXPECT_EQ(SubKeys(HKEY_LOCAL_MACHINE), std::vector<std::string>{"Top"});
  // The handle opened on the way down before the hive stored "Top" finds the
  // stored keys below it.
  ASSERT_EQ(RegOpenKeyExA(top, "Zeta", 0, KEY_READ, &stored), ERROR_SUCCESS);
  for (HKEY key : {top, computed, stored}) RegCloseKey(key);
}

TEST_F(ComputedKeys, ValuesReadOnlyAndGone) {
  HKEY alpha = 0;
  // Lower case and a trailing backslash still open the key.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Top\\Computed\\alpha\\", 0, KEY_READ, &alpha), ERROR_SUCCESS);
  char data[8];
  DWORD size = sizeof(data), type = 0;
  ASSERT_EQ(RegQueryValueExA(alpha, "FIRST", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(data, "1");
  char name[16];
  DWORD nameSize = sizeof(name);
  ASSERT_EQ(RegEnumValueA(alpha, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Second");  // the provider's order

  EXPECT_EQ(RegSetValueExA(alpha, "first", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(alpha, "first"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Top\\Computed\\Alpha"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Top"), ERROR_ACCESS_DENIED);  // has the way down below it
  HKEY other = 0;
  EXPECT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, "Top\\Computed\\New", &other), ERROR_ACCESS_DENIED);
  // Beta is listed under Computed but has no table entry, so opening it reads as not found.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Top\\Computed\\Beta", 0, KEY_READ, &other), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(std::filesystem::exists(_dir + "/hklm.db"));  // nothing was stored

  {
    // Read takes the same mutex, so the erase cannot race a registry read.
    std::lock_guard<std::mutex> guard(_provider.lock);
    _provider.keys.erase("TOP\\COMPUTED\\ALPHA");
  }
  size = sizeof(data);
  // The handle stays open on a key that Read no longer finds, so reads and enumeration answer
  // ERROR_KEY_DELETED.
  EXPECT_EQ(RegQueryValueExA(alpha, "first", nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegEnumKeyA(alpha, 0, name, sizeof(name)), ERROR_KEY_DELETED);
  RegCloseKey(alpha);
}

TEST_F(ComputedKeys, KeyInformationReadsTheKeyOnce) {
  HKEY alpha = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Top\\Computed\\Alpha", 0, KEY_READ, &alpha), ERROR_SUCCESS);
  // Reset after the open so that only the key-information call is counted.
  _provider.reads = 0;
  DWORD subKeys = 9, values = 0, maxName = 0, maxData = 0;
  // subKeys starts at 9 so the 0 proves it was written; maxName 6 is the length of Second.
  ASSERT_EQ(RegQueryInfoKeyA(alpha, &subKeys, nullptr, &values, &maxName, &maxData), ERROR_SUCCESS);
  EXPECT_EQ(_provider.reads, 1);
  EXPECT_EQ(subKeys, 0u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 6u);
  EXPECT_EQ(maxData, 2u);
  RegCloseKey(alpha);
}

}  // namespace
