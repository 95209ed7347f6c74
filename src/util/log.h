// The program's log records.
//
// Every record carries a level, the qualified function name, the source file
// and line, and the message text (UTF-8). Records at or below the global log
// level go to the installed sink; the desktop shell installs the main window's
// log target, tests install a capturing sink, and without a sink records go to
// standard error.
//
// Levels: 1 error, 2 warning, 3 message, 4 info, 5 verbose, 6 debug, 7 trace.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

namespace util {

enum LogLevel : int {
  kLogFatal = 0,
  kLogError = 1,
  kLogWarning = 2,
  kLogMessage = 3,
  kLogInfo = 4,
  kLogVerbose = 5,
  kLogDebug = 6,
  kLogTrace = 7,
};

struct LogRecord {
  int level;
  std::string_view function;
  std::string_view file;
  int line;
  std::string_view message;
};

using LogSink = std::function<void(const LogRecord&)>;

// The global log level (default 5); records above it are dropped.
int GetLogLevel();
void SetLogLevel(int level);
bool IsLogEnabled(int level);

// Installs the sink for all threads and returns the previous one.
LogSink SetLogSink(LogSink sink);

void LogPrintf(int level, const char* function, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void LogText(int level, const char* function, const char* file, int line, std::string_view message);

}  // namespace util

#define VNT_LOG(level, ...)                                                            \
  do {                                                                                 \
    if (::util::IsLogEnabled(level))                                                   \
      ::util::LogPrintf((level), __PRETTY_FUNCTION__, __FILE__, __LINE__, __VA_ARGS__); \
  } while (0)

#define VNT_LOG_ERROR(...) VNT_LOG(::util::kLogError, __VA_ARGS__)
#define VNT_LOG_WARNING(...) VNT_LOG(::util::kLogWarning, __VA_ARGS__)
#define VNT_LOG_MESSAGE(...) VNT_LOG(::util::kLogMessage, __VA_ARGS__)
#define VNT_LOG_INFO(...) VNT_LOG(::util::kLogInfo, __VA_ARGS__)
#define VNT_LOG_DEBUG(...) VNT_LOG(::util::kLogDebug, __VA_ARGS__)
