#include "protocol/dotnetinvoke/task-thread.h"

#include <system_error>

#include "util/spin.h"

namespace dotnetinvoke {

TaskThread::~TaskThread() {
  {
    std::lock_guard lock(_lock);
    _ending = true;
  }
  _signal.notify_all();
  if (_thread.joinable()) _thread.join();
}

bool TaskThread::Run(const std::function<void()>& task) {
  std::unique_lock lock(_lock);
  if (!_thread.joinable()) {
    try {
      _thread = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  _tasks.push_back(&task);
  const uint64_t ticket = _posted.fetch_add(1, std::memory_order_release) + 1;
  lock.unlock();
  _signal.notify_all();
  const auto done = [&] { return _done.load(std::memory_order_acquire) >= ticket; };
  util::SpinUntil(done, util::kHandOffWatch);
  lock.lock();
  _signal.wait(lock, done);
  return true;
}

void TaskThread::Loop() {
  std::unique_lock lock(_lock);
  for (;;) {
    if (_tasks.empty() && !_ending) {
      const uint64_t seen = _posted.load(std::memory_order_relaxed);
      lock.unlock();
      util::SpinUntil([&] { return _posted.load(std::memory_order_acquire) != seen; }, util::kHandOffWatch);
      lock.lock();
    }
    _signal.wait(lock, [this] { return _ending || !_tasks.empty(); });
    if (_tasks.empty()) return;  // ending, and nothing left to run
    const std::function<void()>* task = _tasks.front();
    _tasks.pop_front();
    lock.unlock();
    (*task)();
    lock.lock();
    _done.fetch_add(1, std::memory_order_release);
    _signal.notify_all();
  }
}

}  // namespace dotnetinvoke
