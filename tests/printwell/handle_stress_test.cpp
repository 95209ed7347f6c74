// Handles built, locked and freed from several threads at once through the
// loaded library (run under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "loaded_library.h"

namespace {

// Bumped from every worker thread through the type's create and destroy callbacks, so they are
// atomic. At the end each must equal kThreads * kRounds (6 * 1500 = 9000): exactly one create and
// one destroy for each handle built.
std::atomic<int> g_created{0};
std::atomic<int> g_destroyed{0};
// Returning 1 lets the build go ahead; the handle tests show that a 0 from this callback refuses
// the build instead.
int32_t CountCreate(int32_t, int32_t) {
  ++g_created;
  return 1;
}
void CountDestroy(int32_t) { ++g_destroyed; }

}  // namespace

TEST(HandleStress, BuildLockFreeFromManyThreads) {
  LoadedLibrary library;
  ASSERT_TRUE(library.loaded());
  auto declare = library.Bind<PwHandleDeclareFn>("H_declare");
  auto undeclare = library.Bind<PwHandleUndeclareFn>("H_undeclare");
  auto build = library.Bind<PwHandleBuildFn>("HBUILDV");
  auto lock = library.Bind<PwHandleLockFn>("H_lock");
  auto get = library.Bind<PwHandleGetFn>("H_get");
  auto release = library.Bind<PwHandleFreeFn>("H_FREE");
  // A 64-byte default size, so every build with size 0 gets at least the one int32_t that the
  // workers stamp.
  HandleTypeDesc desc{64, 0, 0, 1, CountCreate, CountDestroy};
  int32_t type = declare(&desc);
  ASSERT_GT(type, 0);

  constexpr int kThreads = 6;
  constexpr int kRounds = 1500;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<int32_t> held;
      for (int i = 0; i < kRounds; ++i) {
        // A new object must come back zeroed. An entry reused while another thread's stamp was
        // still in it would show up here as a failure.
        int32_t handle = build(type, 0, 0, __FILE__, __LINE__, "stress", nullptr);
        auto* object = static_cast<int32_t*>(lock(handle));
        if (!handle || !object || object[0] != 0) {
          ++failures;
          continue;
        }
        // Each thread stamps values from its own range [t * 1500, (t + 1) * 1500). For example,
        // thread 2 in round 7 writes 3007, so a value from another thread's range means the
        // objects got crossed.
        object[0] = t * kRounds + i;
        held.push_back(handle);
        // The handles are kept in a first-in, first-out window of 20, so about 20 per thread are
        // alive at once while others are freed and their entries reused.
        if (held.size() > 20) {  // keep some alive so the table grows
          int32_t old = held.front();
          held.erase(held.begin());
          // H_get checks the handle against its type. The stamp must still lie in this thread's
          // range when the oldest handle is freed.
          auto* seen = static_cast<int32_t*>(get(old, type));
          if (!seen || seen[0] < t * kRounds || seen[0] >= (t + 1) * kRounds) ++failures;
          if (release(old, __FILE__, __LINE__, nullptr) != 1) ++failures;
        }
      }
      // Frees whatever is left in the window, so the destroy count can reach the create count.
      for (int32_t handle : held) release(handle, __FILE__, __LINE__, nullptr);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(g_created.load(), kThreads * kRounds);
  EXPECT_EQ(g_destroyed.load(), kThreads * kRounds);
  // Done only after the counters are checked, so any destroys that undeclaring runs are not
  // counted.
  undeclare(type);
}
