// A bounded wait that stays on the processor: for hand-offs between threads
// that usually complete within microseconds, where putting a thread to sleep
// and waking it costs more than the wait itself.
#pragma once

#include <chrono>
#include <thread>

namespace util {

// How long a thread handing requests on (the connection thread, an alias's
// worker) watches for the next before sleeping. A client that answers one
// reply with its next request takes tens of microseconds, now and then a few
// hundred (its own event loop, its collector); a window that covers those
// keeps the sleep-and-wake cost off most requests of a busy session
// (measured: 100 us left the median round trip 1.11x the echo server's and
// p99 1.28x; 400 us 0.83x and 1.10x).
inline constexpr std::chrono::microseconds kHandOffWatch{400};

// Calls `ready` until it answers true or `limit` has passed; true when it did.
// Yields between tries rather than pausing: on a busy machine a spinning
// thread would otherwise keep the thread it waits for from the processor.
template <class Ready>
bool SpinUntil(Ready&& ready, std::chrono::microseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
}

}  // namespace util
