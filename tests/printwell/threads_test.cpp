// The library's threads: start, exit code, the cooperative request to end,
// and the misuses that answer 0 with the last error. Also run under
// ThreadSanitizer, which checks that what a thread wrote is seen after the
// join and that the stop request is published safely.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "printwell/memory/w32thrd.h"

namespace {

struct Work {
  W32Thread* seenSelf = nullptr;
  int result = 0;
};

uint32_t Doubles(W32Thread* self, void* argument) {
  auto* work = static_cast<Work*>(argument);
  work->seenSelf = self;
  work->result = 21 * 2;
  return 7;
}

// Pauses until asked to end; the exit code tells whether the request (1)
// or the end of the pause (0) ended it.
uint32_t PausesUntilStopped(W32Thread* self, void* argument) {
  auto* started = static_cast<std::atomic<int>*>(argument);
  started->store(1);
  return static_cast<uint32_t>(W32_thread_wait_stop(self, 120000));
}

// Polls its request between small units of work, as a worker would.
uint32_t CountsUntilStopped(W32Thread* self, void* argument) {
  auto* count = static_cast<std::atomic<int>*>(argument);
  while (!W32_thread_stop_requested(self)) count->fetch_add(1);
  return 3;
}

uint32_t Throws(W32Thread*, void*) { throw std::runtime_error("worker failed"); }

uint32_t JoinsItself(W32Thread* self, void* argument) {
  auto* error = static_cast<int32_t*>(argument);
  int result = W32_thread_join(self, nullptr);
  *error = W32_last_error();
  return static_cast<uint32_t>(result);
}

uint32_t LocksAndCounts(W32Thread*, void* argument) {
  auto* counter = static_cast<int*>(argument);
  for (int i = 0; i < 2000; ++i) {
    ProcessLockGuard guard;
    ProcessLockGuard again;  // recursive: the same thread takes it twice
    ++*counter;
  }
  return 0;
}

}  // namespace

TEST(Threads, RunsTheFunctionAndGivesItsExitCodeAtTheJoin) {
  Work work;
  W32Thread* thread = W32_thread_create(Doubles, &work);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(W32_last_error(), W32_ERR_NONE);
  uint32_t code = 0;
  ASSERT_EQ(W32_thread_join(thread, &code), 1);
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(work.seenSelf, thread);
  EXPECT_EQ(work.result, 42);
  EXPECT_EQ(W32_last_error(), W32_ERR_NONE);
}

TEST(Threads, TerminateWakesAPausedThreadAndStopsAPollingOne) {
  std::atomic<int> started{0};
  W32Thread* paused = W32_thread_create(PausesUntilStopped, &started);
  ASSERT_NE(paused, nullptr);
  std::atomic<int> count{0};
  W32Thread* polling = W32_thread_create(CountsUntilStopped, &count);
  ASSERT_NE(polling, nullptr);
  EXPECT_EQ(W32_thread_stop_requested(paused), 0);
  while (!started.load() || count.load() == 0) std::this_thread::yield();
  ASSERT_EQ(W32_thread_terminate(paused), 1);
  ASSERT_EQ(W32_thread_terminate(polling), 1);
  EXPECT_EQ(W32_thread_stop_requested(paused), 1);
  uint32_t pausedCode = 9, pollingCode = 9;
  ASSERT_EQ(W32_thread_join(paused, &pausedCode), 1);
  ASSERT_EQ(W32_thread_join(polling, &pollingCode), 1);
  EXPECT_EQ(pausedCode, 1u) << "the request, not the end of the pause, ended it";
  EXPECT_EQ(pollingCode, 3u);
}

TEST(Threads, WaitStopAnswersAtOnceAfterARequestAndZeroWhenThePausePasses) {
  std::atomic<int> started{0};
  W32Thread* thread = W32_thread_create(PausesUntilStopped, &started);
  ASSERT_NE(thread, nullptr);
  // Nobody asked this thread (the caller's pause is measured on its handle).
  EXPECT_EQ(W32_thread_wait_stop(thread, 20), 0);
  EXPECT_EQ(W32_last_error(), W32_ERR_NONE);
  W32_thread_terminate(thread);
  EXPECT_EQ(W32_thread_wait_stop(thread, 120000), 1);
  EXPECT_EQ(W32_thread_join(thread, nullptr), 1);
}

TEST(Threads, AnExceptionStaysInsideItsThread) {
  W32Thread* thread = W32_thread_create(Throws, nullptr);
  ASSERT_NE(thread, nullptr);
  uint32_t code = 0;
  ASSERT_EQ(W32_thread_join(thread, &code), 1);
  EXPECT_EQ(code, W32_THREAD_EXCEPTION);
}

TEST(Threads, MisusesAnswerZeroWithTheLastError) {
  EXPECT_EQ(W32_thread_create(nullptr, nullptr), nullptr);
  EXPECT_EQ(W32_last_error(), W32_ERR_BAD_THREAD);
  EXPECT_EQ(W32_thread_join(nullptr, nullptr), 0);
  EXPECT_EQ(W32_last_error(), W32_ERR_BAD_THREAD);
  EXPECT_EQ(W32_thread_terminate(nullptr), 0);
  EXPECT_EQ(W32_last_error(), W32_ERR_BAD_THREAD);
  EXPECT_EQ(W32_thread_stop_requested(nullptr), 0);
  EXPECT_EQ(W32_last_error(), W32_ERR_BAD_THREAD);
  EXPECT_EQ(W32_thread_wait_stop(nullptr, 0), 0);
  EXPECT_EQ(W32_last_error(), W32_ERR_BAD_THREAD);

  // A thread cannot join itself; its handle stays valid for the real join.
  int32_t error = 0;
  W32Thread* thread = W32_thread_create(JoinsItself, &error);
  ASSERT_NE(thread, nullptr);
  uint32_t code = 9;
  ASSERT_EQ(W32_thread_join(thread, &code), 1);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(error, W32_ERR_BAD_THREAD);
}

TEST(Threads, ThreadsShareTheProcessLock) {
  int counter = 0;
  std::vector<W32Thread*> threads;
  for (int i = 0; i < 6; ++i) {
    W32Thread* thread = W32_thread_create(LocksAndCounts, &counter);
    ASSERT_NE(thread, nullptr);
    threads.push_back(thread);
  }
  for (W32Thread* thread : threads) ASSERT_EQ(W32_thread_join(thread, nullptr), 1);
  EXPECT_EQ(counter, 6 * 2000);
}
