#include "util/spin.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

TEST(SpinUntilTest, AnswersAtOnceWhenReady) {
  int calls = 0;
  EXPECT_TRUE(util::SpinUntil([&] { return ++calls > 0; }, 1s));
  EXPECT_EQ(calls, 1);
}

TEST(SpinUntilTest, GivesUpAfterItsLimit) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(util::SpinUntil([] { return false; }, 2000us));
  // At least the limit, unless the processor was busy and it stopped early.
  EXPECT_TRUE(std::chrono::steady_clock::now() - start >= 2000us ||
              util::RestUntil() > std::chrono::steady_clock::time_point{});
}

TEST(SpinUntilTest, WaitsNotAtAllWhileResting) {
  // As after a yield that found the processor busy: one look, no spinning.
  util::RestUntil() = std::chrono::steady_clock::now() + 1h;
  int calls = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(util::SpinUntil([&] { return ++calls < 0; }, 10s));
  EXPECT_EQ(calls, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  util::RestUntil() = {};
}

}  // namespace
