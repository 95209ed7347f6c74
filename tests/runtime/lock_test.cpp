// Workers on several threads drive the one process-wide print state: the
// spooler lock serialises their calls, and a failed call's kept error is
// read before any other worker's call can change it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "fake-device.h"
#include "fake-printwell-access.h"
#include "runtime/importruntimefn.h"

namespace {

TEST(SpoolerLock, EachFailureKeepsItsOwnError) {
  ScopedFakeDevice scoped;
  FakePrintwell fake;
  constexpr int kThreads = 4;
  for (int t = 0; t < kThreads; ++t) {
    fake.Script(PW_GET_JOB_STATUS + t, -11);
    fake.ScriptError(PW_GET_JOB_STATUS + t, 1000 + t);
  }
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ImportRunTimeFn bridge;
      bridge.LoadDLLAndFunction();
      for (int i = 0; i < 500; ++i) {
        int32_t error = 0;
        if (bridge.CallSpoolerKeepingError(PW_GET_JOB_STATUS + t, 0, 0, nullptr, &error) != -11 ||
            error != 1000 + t)
          ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
