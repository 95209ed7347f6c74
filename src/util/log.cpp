/*
 * Sends log records from any thread to one sink that can be replaced. A relaxed atomic holds the
 * level, and a mutex guards a shared pointer to the sink. The pointer is copied out under the
 * lock, so the sink runs without the lock held. Without a sink, a record prints as its level and
 * message on standard error.
 */
#include "util/log.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "util/format.h"

namespace util {

namespace {

// Starts at verbose (5), so debug and trace records are dropped until the level is raised.
std::atomic<int> g_level{kLogVerbose};

// Never destroyed: threads that outlive main() may still log while the
// process exits.
std::mutex& SinkLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

// Held by shared pointer so a record being written keeps its sink alive while
// another thread replaces it.
std::shared_ptr<LogSink>& SinkSlot() {
  static auto* slot = new std::shared_ptr<LogSink>;
  return *slot;
}

std::shared_ptr<LogSink> CurrentSink() {
  std::lock_guard<std::mutex> guard(SinkLock());
  return SinkSlot();
}

}  // namespace

int GetLogLevel() { return g_level.load(std::memory_order_relaxed); }

void SetLogLevel(int level) { g_level.store(level, std::memory_order_relaxed); }

bool IsLogEnabled(int level) { return level <= GetLogLevel(); }

LogSink SetLogSink(LogSink sink) {
  // An empty sink clears the slot, which sends records back to standard error.
  auto next = sink ? std::make_shared<LogSink>(std::move(sink)) : nullptr;
  std::lock_guard<std::mutex> guard(SinkLock());
  auto previous = std::move(SinkSlot());
  SinkSlot() = std::move(next);
  return previous ? *previous : LogSink();
}

void LogText(int level, const char* function, const char* file, int line, std::string_view message) {
  // Checked again because callers can reach LogText directly, not only through LogPrintf.
  if (!IsLogEnabled(level)) return;
  // The record only views the caller's strings, so a sink must copy whatever it keeps past the
  // call.
  LogRecord record{level, function ? function : "", file ? file : "", line, message};
  if (auto sink = CurrentSink()) {
    (*sink)(record);
    return;
  }
  std::fprintf(stderr, "[%d] %.*s\n", level, static_cast<int>(message.size()), message.data());
}

void LogPrintf(int level, const char* function, const char* file, int line, const char* format, ...) {
  if (!IsLogEnabled(level)) return;
  va_list args;
  va_start(args, format);
  std::string message = FormatV(format, args);
  va_end(args);
  LogText(level, function, file, line, message);
}

}  // namespace util
