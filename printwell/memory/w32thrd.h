// The library's one process-wide recursive lock and its per-thread slots.
//
// The allocator and the handle table share the process lock. Lock and slot
// functions keep their failures in the calling thread's last error.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

enum : int32_t {
  W32_ERR_NONE = 0,
  W32_ERR_NO_MEMORY = 10003,
  W32_ERR_NOT_OWNER = 10004,  // unlock by a thread that does not hold the lock
  W32_ERR_NOT_HELD = 10005,   // unlock of a lock that is not held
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
