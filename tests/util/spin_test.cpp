#include "util/spin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(SpinUntilTest, AnswersAtOnceWhenReady) {
  int calls = 0;
  EXPECT_TRUE(util::SpinUntil([&] { return ++calls > 0; }, 1s));
  EXPECT_EQ(calls, 1);
}

TEST(SpinUntilTest, GivesUpOnlyAfterItsLimit) {
  const auto start = std::chrono::steady_clock::now();
  int calls = 0;
  EXPECT_FALSE(util::SpinUntil([&] { return ++calls < 0; }, 2000us));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2000us);
  EXPECT_GT(calls, 1);
}

TEST(SpinUntilTest, SeesWhatAnotherThreadPublishes) {
  std::atomic<int> value{0};
  std::thread other([&] {
    std::this_thread::sleep_for(1ms);
    value.store(42, std::memory_order_release);
  });
  EXPECT_TRUE(util::SpinUntil([&] { return value.load(std::memory_order_acquire) == 42; }, 60s));
  other.join();
}

}  // namespace
