// Several threads on one process's registry: each works its own key through
// its own handles while they share the hive's connection and the handle table.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "registry_fixture.h"

using namespace win;

namespace {

using RegistryThreads = FreshRegistry;

TEST_F(RegistryThreads, ThreadsKeepTheirOwnKeysAndValues) {
  constexpr int kThreads = 4, kRounds = 50;
  std::vector<std::thread> threads;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // Each thread creates, sets, queries and closes its own key Threads\T<t> 50 times. It writes
    // only its own slot of failures, so the vector needs no lock.
    threads.emplace_back([t, &failures] {
      std::string path = "Threads\\T" + std::to_string(t);
      for (DWORD i = 0; i < kRounds; ++i) {
        HKEY key = 0;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
            ERROR_SUCCESS) {
          ++failures[t];
          continue;
        }
        // The value i*100+t differs per thread and round: thread 2 in round 3 writes 302, so a
        // read that saw another thread's write would not match.
        DWORD value = i * 100 + t, read = 0, size = 4;
        if (RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4) != ERROR_SUCCESS ||
            RegQueryValueExA(key, "v", nullptr, nullptr, reinterpret_cast<BYTE*>(&read), &size) != ERROR_SUCCESS ||
            read != value)
          ++failures[t];
        if (RegCloseKey(key) != ERROR_SUCCESS) ++failures[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << t;
  HKEY key = 0;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Threads", 0, KEY_READ, &key), 0);
  DWORD subKeys = 0;
  EXPECT_EQ(RegQueryInfoKeyA(key, &subKeys, nullptr, nullptr, nullptr, nullptr), 0);
  // Threads ends with exactly four sub-keys, because each thread's repeated creates reopened its
  // own key.
  EXPECT_EQ(subKeys, static_cast<DWORD>(kThreads));
  RegCloseKey(key);
}

}  // namespace
