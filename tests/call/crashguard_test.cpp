#include "platform/crashguard.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/winerror.h"

namespace {

volatile int g_zero = 0;

void NullRead() { std::printf("%d\n", *static_cast<volatile int*>(nullptr)); }
void DivideByZero() { std::printf("%d\n", 7 / g_zero); }
void IllegalInstruction() { __builtin_trap(); }
// Touches a mapped page past the end of its file.
void BusError() {
  char path[] = "/tmp/vnt-guard-XXXXXX";
  int fd = mkstemp(path);
  unlink(path);
  auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
  close(fd);
  std::printf("%d\n", page[0]);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int Recurse(int depth) {
  volatile char frame[4096];
  frame[0] = static_cast<char>(depth);
  return Recurse(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

struct Fault {
  const char* name;
  void (*raise)();
  int signal;
};

const Fault kFaults[] = {
    {"null read", NullRead, SIGSEGV},
    {"divide by zero", DivideByZero, SIGFPE},
    {"illegal instruction", IllegalInstruction, SIGILL},
    {"read past a mapped file", BusError, SIGBUS},
    {"abort", std::abort, SIGABRT},
};

bool Guarded(void (*fault)(), int* caught) {
  return win::GuardedCall([](void* f) { reinterpret_cast<void (*)()>(f)(); }, reinterpret_cast<void*>(fault), caught);
}

}  // namespace

TEST(CrashGuard, EachFaultFailsOnlyTheCallAndCanHappenAgain) {
  for (const Fault& fault : kFaults) {
    SCOPED_TRACE(fault.name);
    // Twice: the first catch must leave the signal unblocked for the second.
    for (int round = 0; round < 2; ++round) {
      win::SetLastError(0);
      int caught = 0;
      EXPECT_FALSE(Guarded(fault.raise, &caught));
      EXPECT_EQ(caught, fault.signal);
      EXPECT_EQ(win::GetLastError(), win::ERROR_NOACCESS);
    }
  }
  int ran = 0;
  auto fine = [&] { ran = 1; };
  EXPECT_TRUE(win::GuardedCall(fine));
  EXPECT_EQ(ran, 1);
}

TEST(CrashGuard, InnermostGuardTakesTheFault) {
  bool innerResult = true;
  auto outer = [&] { innerResult = Guarded(NullRead, nullptr); };
  EXPECT_TRUE(win::GuardedCall(outer));
  EXPECT_FALSE(innerResult);
  // The outer guard is active again after the inner one caught.
  auto outerFaults = [] { NullRead(); };
  EXPECT_FALSE(win::GuardedCall(outerFaults));
}

TEST(CrashGuard, ExceptionsPassThroughAndLeaveNoGuardBehind) {
  auto throws = [] { throw 7; };
  EXPECT_THROW(win::GuardedCall(throws), int);
  int caught = 0;
  EXPECT_FALSE(Guarded(NullRead, &caught));
  EXPECT_EQ(caught, SIGSEGV);
}

TEST(CrashGuard, StackOverflowIsCaughtOnAnyThread) {
  std::atomic<int> caught{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int round = 0; round < 3; ++round) {
        auto overflow = [] { Recurse(0); };
        int signal = 0;
        if (!win::GuardedCall(overflow, &signal) && signal == SIGSEGV) ++caught;
        if (!Guarded(NullRead, &signal) && signal == SIGSEGV) ++caught;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(caught.load(), 4 * 3 * 2);
}

TEST(CrashGuard, FaultsOutsideAGuardReachThePreviousHandler) {
  // Each child starts afresh, so the guard is installed over its handler.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A handler installed before the guard keeps receiving unguarded faults.
  EXPECT_EXIT(
      {
        struct sigaction previous {};
        previous.sa_handler = [](int) { _exit(42); };
        sigaction(SIGSEGV, &previous, nullptr);
        win::InstallCrashGuard();
        EXPECT_FALSE(Guarded(NullRead, nullptr));
        NullRead();
      },
      testing::ExitedWithCode(42), "");
  // Without one, the process dies of the signal as it would without a guard.
  EXPECT_EXIT(
      {
        signal(SIGFPE, SIG_DFL);
        win::InstallCrashGuard();
        DivideByZero();
      },
      testing::KilledBySignal(SIGFPE), "");
  // abort() outside a guarded call, and a SIGABRT sent to the process while
  // a guarded call runs, keep their default action.
  EXPECT_EXIT(
      {
        signal(SIGABRT, SIG_DFL);
        win::InstallCrashGuard();
        EXPECT_FALSE(Guarded(std::abort, nullptr));
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "");
  EXPECT_EXIT(
      {
        signal(SIGABRT, SIG_DFL);
        auto sent = [] { kill(getpid(), SIGABRT); };
        win::GuardedCall(sent);
        _exit(0);
      },
      testing::KilledBySignal(SIGABRT), "");
}
