// A bounded wait that stays on the processor: for hand-offs between threads
// that usually complete within microseconds, where putting a thread to sleep
// and waking it costs more than the wait itself.
#pragma once

#include <chrono>
#include <thread>

namespace util {

// A yield that takes longer than this gave the processor to another thread.
inline constexpr std::chrono::microseconds kBusyYield{50};
// After that, threads wait by sleeping for this long: a thread that sleeps
// is woken straight onto a processor, one that spins on a busy processor
// waits for the other thread's time slice, which is milliseconds.
inline constexpr std::chrono::milliseconds kRestAfterBusy{50};

// Until when the calling thread waits by sleeping.
inline std::chrono::steady_clock::time_point& RestUntil() {
  thread_local std::chrono::steady_clock::time_point until{};
  return until;
}

// Calls `ready` until it answers true or `limit` has passed; true when it did.
// Yields between tries, and stops early (answering what `ready` says then)
// once the processor turns out to be wanted by other threads.
template <class Ready>
bool SpinUntil(Ready&& ready, std::chrono::microseconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  if (start < RestUntil()) return ready();
  const auto deadline = start + limit;
  for (;;) {
    if (ready()) return true;
    const auto before = Clock::now();
    if (before >= deadline) return false;
    std::this_thread::yield();
    if (const auto after = Clock::now(); after - before > kBusyYield) {
      RestUntil() = after + kRestAfterBusy;
      return ready();
    }
  }
}

}  // namespace util
