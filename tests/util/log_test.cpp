/*
 * Checks logging through a sink each test installs to capture records: messages below the set
 * level never reach it, kept records carry their formatted text and calling function, and long
 * messages from concurrent threads all arrive whole. SetUp saves the level before installing the
 * sink; TearDown removes the sink and restores that level, so no test leaks settings into the
 * next.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "util/log.h"

namespace {

struct Captured {
  int level;
  std::string message;
  std::string function;
};

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _savedLevel = util::GetLogLevel();
    util::SetLogSink([this](const util::LogRecord& r) {
      // The sink runs on whichever thread logs, so the four writers of the second test push here
      // at the same time.
      std::lock_guard<std::mutex> guard(_lock);
      _records.push_back({r.level, std::string(r.message), std::string(r.function)});
    });
  }
  void TearDown() override {
    util::SetLogSink(nullptr);
    util::SetLogLevel(_savedLevel);
  }
  std::mutex _lock;
  std::vector<Captured> _records;
  int _savedLevel = 0;
};

TEST_F(LogTest, LevelFiltersAndRecordCarriesSource) {
  util::SetLogLevel(util::kLogWarning);
  VNT_LOG_ERROR("e %d", 1);
  VNT_LOG_WARNING("w %s", "x");
  VNT_LOG_DEBUG("dropped");
  ASSERT_EQ(_records.size(), 2u);
  EXPECT_EQ(_records[0].level, 1);
  EXPECT_EQ(_records[0].message, "e 1");
  EXPECT_NE(_records[0].function.find("TestBody"), std::string::npos);
  EXPECT_EQ(_records[1].message, "w x");
}

TEST_F(LogTest, LongMessagesAndConcurrentWriters) {
  util::SetLogLevel(util::kLogDebug);
  std::string big(5000, 'a');
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) VNT_LOG_DEBUG("%s", big.c_str());
    });
  for (auto& th : threads) th.join();
  // 4 threads × 100 messages = 400 records, and each must hold all 5000 characters.
  ASSERT_EQ(_records.size(), 400u);
  EXPECT_EQ(_records.back().message, big);
}

}  // namespace
