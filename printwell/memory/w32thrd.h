// The library's one process-wide recursive lock, its per-thread slots and
// its threads.
//
// The allocator and the handle table share the process lock. Lock, slot and
// thread functions keep their failures in the calling thread's last error;
// lock and thread functions clear it first.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

enum : int32_t {
  W32_ERR_NONE = 0,
  W32_ERR_NO_MEMORY = 10003,
  W32_ERR_NOT_OWNER = 10004,  // unlock by a thread that does not hold the lock
  W32_ERR_NOT_HELD = 10005,   // unlock of a lock that is not held
  W32_ERR_BAD_THREAD = 10006,  // no thread (or function) given, or a thread joining itself
};

struct RecursiveLock {
  std::atomic<int32_t> depth{0};
  std::atomic<int32_t> owner{0};  // thread id of the holder, 0 when free
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
};

// 1 when taken (again), 0 on failure.
int W32_lock(RecursiveLock* lock);
// 1 when released one level, 0 with 10004 or 10005 in the last error.
int W32_unlock(RecursiveLock* lock);

// The process-wide lock, made on first use.
RecursiveLock* W32_process_lock();

// The calling thread's last error of the lock and slot functions.
int32_t W32_last_error();

// Slot keys: 1-based, 0 on failure. A thread's value for a key it never set
// is NULL. The destructor, when given, runs on each thread's non-NULL value
// when that thread ends.
int32_t W32_key_create(void (*destructor)(void*));
void W32_key_delete(int32_t key);
int W32_set_value(int32_t key, void* value);
void* W32_get_value(int32_t key);

// Holds the process lock for a scope.
class ProcessLockGuard {
 public:
  ProcessLockGuard() : _lock(W32_process_lock()) { W32_lock(_lock); }
  ~ProcessLockGuard() { W32_unlock(_lock); }
  ProcessLockGuard(const ProcessLockGuard&) = delete;
  ProcessLockGuard& operator=(const ProcessLockGuard&) = delete;

 private:
  RecursiveLock* _lock;
};

// Threads.
//
// A thread runs function(self, argument); the value it returns is the
// thread's exit code (W32_THREAD_EXCEPTION when it ended by an exception,
// which never leaves the thread).
//
// Ending a thread is cooperative. W32_thread_terminate only asks: it marks
// the thread and wakes it from W32_thread_wait_stop, and returns at once.
// The thread function checks W32_thread_stop_requested (or waits with
// W32_thread_wait_stop) at points where it holds no lock and leaves nothing
// half done, and returns. No thread is ever cut off from outside: one
// stopped while it held the process lock, or halfway through a list, would
// leave the whole library locked or broken.
//
// The handle serves any thread from W32_thread_create until the join. Every
// thread made here is joined exactly once, by another thread; the join
// waits for its end and frees the handle, which must not be used after.
struct W32Thread;
using W32ThreadFn = uint32_t (*)(W32Thread* self, void* argument);

constexpr uint32_t W32_THREAD_EXCEPTION = 0xFFFFFFFFu;

// The running thread, or NULL with 10006 (no function) or 10003 (no memory,
// or the system has no room for another thread).
W32Thread* W32_thread_create(W32ThreadFn function, void* argument);

// Asks the thread to end. 1, or 0 with 10006 for NULL.
int W32_thread_terminate(W32Thread* thread);

// 1 when the thread was asked to end, else 0 (with 10006 for NULL).
int W32_thread_stop_requested(W32Thread* thread);

// Waits up to the given time for a request to end: 1 when there is one (at
// once when it came earlier), 0 when the time passed without one (or with
// 10006 for NULL). Meant for the thread's own pauses, so that a request to
// end never waits out a pause.
int W32_thread_wait_stop(W32Thread* thread, uint32_t milliseconds);

// Waits for the thread's end, stores its exit code (when exitCode is not
// NULL) and frees the handle: 1. 0 with 10006 for NULL or for the calling
// thread's own handle (which then stays valid).
int W32_thread_join(W32Thread* thread, uint32_t* exitCode);
