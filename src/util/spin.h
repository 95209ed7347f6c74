// A bounded wait that stays on the processor: for hand-offs between threads
// that usually complete within microseconds, where putting a thread to sleep
// and waking it costs more than the wait itself.
#pragma once

#include <chrono>
#include <thread>

namespace util {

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
