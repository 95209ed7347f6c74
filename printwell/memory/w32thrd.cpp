/*
 * Builds a recursive lock on a pthread mutex, per-thread value slots under process-wide keys, and
 * threads that are stopped by request. One pthread_once call creates both the pthread key that
 * holds each thread's ThreadRecord and the process lock. Keys are handed out from g_keys under
 * that lock, while each thread keeps its values in its own record at index key - 1. EndThread
 * passes those values to their keys' destructors when the thread exits. A thread handle lives from
 * W32_thread_create to W32_thread_join, and the stop request travels through its mutex and
 * condition variable.
 */
#include "printwell/memory/w32thrd.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cxxabi.h>
#include <new>

#include "printwell/memory/memory.h"

namespace {

// Both the key map and each thread's slot array grow by this many entries at a time.
constexpr int32_t kSlotStep = 25;

// One per thread, made on first use. Plain calloc: the allocator itself
// takes the lock, which needs this record.
struct ThreadRecord {
  int32_t lastError;
  // Holds slotCount entries at index key - 1; every entry never set is NULL.
  void** slots;
  int32_t slotCount;
};

pthread_key_t g_threadKey;
RecursiveLock* g_processLock;

// Process-wide map of used keys (1 = in use) and their destructors.
struct KeyMap {
  unsigned char* used = nullptr;
  void (**destructors)(void*) = nullptr;
  int32_t size = 0;
};
// Only W32_key_create grows it, and nothing shrinks it; W32_key_delete only marks an entry free.
KeyMap g_keys;

void EndThread(void* data) {
  auto* record = static_cast<ThreadRecord*>(data);
  // Values whose key has a destructor are handed to it as the thread ends.
  for (int32_t i = 0; i < record->slotCount; ++i) {
    void* value = record->slots[i];
    if (!value) continue;
    void (*destructor)(void*) = nullptr;
    {
      // The destructor is looked up under the process lock but called after the guard ends, so a
      // destructor may take the lock or create and delete keys itself.
      ProcessLockGuard guard;
      if (i < g_keys.size && g_keys.used[i]) destructor = g_keys.destructors[i];
    }
    record->slots[i] = nullptr;
    if (destructor) destructor(value);
  }
  free(record->slots);
  free(record);
  // A destructor above that took the lock made a fresh record; the thread
  // library runs this function again for it.
}

// Registering EndThread as the key's destructor is what releases each thread's record when the
// thread exits.
void SetUp() {
  pthread_key_create(&g_threadKey, EndThread);
  g_processLock = new RecursiveLock();
}

void EnsureSetUp() {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, SetUp);
}

// Returns NULL only when calloc fails; a fresh record has no slots and a last error of 0.
ThreadRecord* CurrentRecord() {
  EnsureSetUp();
  auto* record = static_cast<ThreadRecord*>(pthread_getspecific(g_threadKey));
  if (!record) {
    record = static_cast<ThreadRecord*>(calloc(1, sizeof(ThreadRecord)));
    if (record) pthread_setspecific(g_threadKey, record);
  }
  return record;
}

void SetLastError(int32_t code) {
  if (ThreadRecord* record = CurrentRecord()) record->lastError = code;
}

// Kernel thread ids are positive, so an owner of 0 in a RecursiveLock can mean "free".
int32_t CurrentThreadId() { return static_cast<int32_t>(gettid()); }

// The handle of the thread running, when W32_thread_create made it.
thread_local W32Thread* t_self = nullptr;

// Example: the clock reads 5 s 900 ms and the wait is 250 ms, so tv_nsec becomes 1,150,000,000 and
// carries to 6 s 150 ms. One carry is always enough.
timespec DeadlineAfter(uint32_t milliseconds) {
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

}  // namespace

struct W32Thread {
  W32ThreadFn function = nullptr;
  void* argument = nullptr;
  pthread_t id{};
  uint32_t exitCode = 0;  // written by the thread, read after the join
  // Set to 1 by W32_thread_terminate and never cleared.
  std::atomic<int> stop{0};
  pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;  // guards the wake-up of the stop request
  pthread_cond_t wake{};
};

namespace {

// t_self lets W32_thread_join refuse a self-join. The code starts as W32_THREAD_EXCEPTION, so a
// caught exception leaves that value for the joiner.
void* RunThread(void* data) {
  auto* thread = static_cast<W32Thread*>(data);
  t_self = thread;
  uint32_t code = W32_THREAD_EXCEPTION;
  try {
    code = thread->function(thread, thread->argument);
  } catch (abi::__forced_unwind&) {
    throw;  // the thread library unwinding an exiting thread: it must go on
  } catch (...) {
    // No exception leaves the thread; the exit code tells the joiner.
  }
  thread->exitCode = code;
  return nullptr;
}

// Only for handles whose condition variable was initialised; W32_thread_create's earlier failure
// frees the handle directly.
void DestroyThread(W32Thread* thread) {
  pthread_cond_destroy(&thread->wake);
  pthread_mutex_destroy(&thread->mutex);
  thread->~W32Thread();
  M_FREE(thread);
}

}  // namespace

int W32_lock(RecursiveLock* lock) {
  SetLastError(W32_ERR_NONE);
  int32_t self = CurrentThreadId();
  // The fast path runs without the mutex. Only the thread that holds the lock can have stored its
  // own id in owner, so a match means the caller already holds it.
  if (lock->depth.load(std::memory_order_relaxed) != 0 && lock->owner.load(std::memory_order_relaxed) == self) {
    lock->depth.fetch_add(1, std::memory_order_relaxed);
    return 1;
  }
  // A failure here returns 0 with the last error still W32_ERR_NONE.
  if (pthread_mutex_lock(&lock->mutex) != 0) return 0;
  lock->owner.store(self, std::memory_order_relaxed);
  lock->depth.store(1, std::memory_order_relaxed);
  return 1;
}

int W32_unlock(RecursiveLock* lock) {
  SetLastError(W32_ERR_NONE);
  if (lock->depth.load(std::memory_order_relaxed) == 0) {
    SetLastError(W32_ERR_NOT_HELD);
    return 0;
  }
  if (lock->owner.load(std::memory_order_relaxed) != CurrentThreadId()) {
    SetLastError(W32_ERR_NOT_OWNER);
    return 0;
  }
  // Only the last level releases the mutex. Example: taken twice, depth is 2; the first unlock
  // leaves 1 and the mutex held, the second clears owner and releases it.
  if (lock->depth.fetch_sub(1, std::memory_order_relaxed) == 1) {
    lock->owner.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&lock->mutex);
  }
  return 1;
}

RecursiveLock* W32_process_lock() {
  EnsureSetUp();
  return g_processLock;
}

// With no record for this thread, no error could be stored, so it reports W32_ERR_NO_MEMORY.
int32_t W32_last_error() {
  ThreadRecord* record = CurrentRecord();
  return record ? record->lastError : W32_ERR_NO_MEMORY;
}

int32_t W32_key_create(void (*destructor)(void*)) {
  ProcessLockGuard guard;
  int32_t index = 0;
  while (index < g_keys.size && g_keys.used[index]) ++index;
  if (index == g_keys.size) {
    int32_t size = g_keys.size + kSlotStep;
    auto* used = static_cast<unsigned char*>(realloc(g_keys.used, size));
    if (!used) {
      SetLastError(W32_ERR_NO_MEMORY);
      return 0;
    }
    g_keys.used = used;
    auto* destructors = static_cast<void (**)(void*)>(realloc(g_keys.destructors, size * sizeof(void (*)(void*))));
    if (!destructors) {
      SetLastError(W32_ERR_NO_MEMORY);
      return 0;
    }
    g_keys.destructors = destructors;
    // New entries start free and without a destructor, so the scan above and EndThread treat them
    // as unused.
    memset(g_keys.used + g_keys.size, 0, kSlotStep);
    for (int32_t i = g_keys.size; i < size; ++i) g_keys.destructors[i] = nullptr;
    g_keys.size = size;
  }
  g_keys.used[index] = 1;
  g_keys.destructors[index] = destructor;
  // Keys are index + 1, so 0 can signal failure.
  return index + 1;
}

void W32_key_delete(int32_t key) {
  ProcessLockGuard guard;
  if (key >= 1 && key <= g_keys.size) {
    // Values threads stored under the key stay in their slots, but EndThread no longer finds a
    // destructor for them.
    g_keys.used[key - 1] = 0;
    g_keys.destructors[key - 1] = nullptr;
  }
}

int W32_set_value(int32_t key, void* value) {
  ThreadRecord* record = CurrentRecord();
  if (!record || key < 1) {
    SetLastError(W32_ERR_NO_MEMORY);
    return 0;
  }
  // The key is not checked against g_keys. The array grows to the next multiple of kSlotStep: key
  // 26 with 25 slots gives (26 + 24) / 25 * 25 = 50.
  if (key > record->slotCount) {
    int32_t size = (key + kSlotStep - 1) / kSlotStep * kSlotStep;
    auto* slots = static_cast<void**>(realloc(record->slots, size * sizeof(void*)));
    if (!slots) {
      SetLastError(W32_ERR_NO_MEMORY);
      return 0;
    }
    for (int32_t i = record->slotCount; i < size; ++i) slots[i] = nullptr;
    record->slots = slots;
    record->slotCount = size;
  }
  record->slots[key - 1] = value;
  return 1;
}

void* W32_get_value(int32_t key) {
  ThreadRecord* record = CurrentRecord();
  if (!record || key < 1 || key > record->slotCount) return nullptr;
  return record->slots[key - 1];
}

W32Thread* W32_thread_create(W32ThreadFn function, void* argument) {
  SetLastError(W32_ERR_NONE);
  if (!function) {
    SetLastError(W32_ERR_BAD_THREAD);
    return nullptr;
  }
  void* block = M_ALLOC(sizeof(W32Thread), M_CLASS_GENERAL, "thread");
  if (!block) {
    SetLastError(W32_ERR_NO_MEMORY);
    return nullptr;
  }
  auto* thread = new (block) W32Thread;
  thread->function = function;
  thread->argument = argument;
  // The pauses of W32_thread_wait_stop are measured on the monotonic clock.
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  // The monotonic clock matches the deadlines DeadlineAfter computes.
  int made = pthread_cond_init(&thread->wake, &attributes);
  pthread_condattr_destroy(&attributes);
  if (made != 0) {
    thread->~W32Thread();
    M_FREE(thread);
    SetLastError(W32_ERR_NO_MEMORY);
    return nullptr;
  }
  pthread_t id;
  if (pthread_create(&id, nullptr, RunThread, thread) != 0) {
    DestroyThread(thread);
    SetLastError(W32_ERR_NO_MEMORY);
    return nullptr;
  }
  thread->id = id;
  return thread;
}

int W32_thread_terminate(W32Thread* thread) {
  SetLastError(W32_ERR_NONE);
  if (!thread) {
    SetLastError(W32_ERR_BAD_THREAD);
    return 0;
  }
  // The flag is set and broadcast under the mutex, so a waiter between its check and its wait
  // cannot miss the wake-up.
  pthread_mutex_lock(&thread->mutex);
  thread->stop.store(1);
  pthread_cond_broadcast(&thread->wake);
  pthread_mutex_unlock(&thread->mutex);
  return 1;
}

int W32_thread_stop_requested(W32Thread* thread) {
  SetLastError(W32_ERR_NONE);
  if (!thread) {
    SetLastError(W32_ERR_BAD_THREAD);
    return 0;
  }
  return thread->stop.load() ? 1 : 0;
}

int W32_thread_wait_stop(W32Thread* thread, uint32_t milliseconds) {
  SetLastError(W32_ERR_NONE);
  if (!thread) {
    SetLastError(W32_ERR_BAD_THREAD);
    return 0;
  }
  timespec deadline = DeadlineAfter(milliseconds);
  pthread_mutex_lock(&thread->mutex);
  int waited = 0;
  // The loop absorbs spurious wake-ups. A wait of 0 ms puts the deadline at once, so it returns
  // the current flag.
  while (!thread->stop.load() && waited != ETIMEDOUT)
    waited = pthread_cond_timedwait(&thread->wake, &thread->mutex, &deadline);
  int stop = thread->stop.load() ? 1 : 0;
  pthread_mutex_unlock(&thread->mutex);
  return stop;
}

int W32_thread_join(W32Thread* thread, uint32_t* exitCode) {
  SetLastError(W32_ERR_NONE);
  if (!thread || thread == t_self) {
    SetLastError(W32_ERR_BAD_THREAD);
    return 0;
  }
  // The thread's exitCode write comes before pthread_join returns, so reading it here is ordered.
  pthread_join(thread->id, nullptr);
  if (exitCode) *exitCode = thread->exitCode;
  DestroyThread(thread);
  return 1;
}
