#include "protocol/dotnetinvoke/task-thread.h"

#include <system_error>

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
  const uint64_t ticket = ++_posted;
  _tasks.push_back(&task);
  _signal.notify_all();
  _signal.wait(lock, [&] { return _done >= ticket; });
  return true;
}

void TaskThread::Loop() {
  std::unique_lock lock(_lock);
  for (;;) {
    _signal.wait(lock, [this] { return _ending || !_tasks.empty(); });
    if (_tasks.empty()) return;  // ending, and nothing left to run
    const std::function<void()>* task = _tasks.front();
    _tasks.pop_front();
    lock.unlock();
    (*task)();
    lock.lock();
    ++_done;
    _signal.notify_all();
  }
}

}  // namespace dotnetinvoke
