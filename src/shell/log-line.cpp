/*
 * Formats log records as timestamped, tagged lines and appends them to the log file named in
 * process-wide settings guarded by a mutex. WriteLogRecord drops the wake-up record, formats the
 * line, copies the settings and appends the line with the lock no longer held.
 */
#include "shell/log-line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace ui {
namespace {

std::mutex g_fileSettingsLock;
LogFileSettings g_fileSettings;

}  // namespace

std::string_view LogTag(int level) {
  // Example: level 3 gives "INF", level 7 "DBG", and any negative level "ERR".
  if (level <= 1) return "ERR";
  if (level == 2) return "WRN";
  if (level <= 4) return "INF";
  return "DBG";
}

bool IsWakeUpRecord(int level, std::string_view message) { return level <= 1 && message == kWakeUpRecord; }

std::string FormatLogLine(int level, std::string_view message, std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%d/%m/%Y %H:%M:%S", &local);
  std::string line = "[";
  line += stamp;
  line += "] ";
  line += LogTag(level);
  line += ' ';
  line += message;
  line += "\r\n";
  return line;
}

bool AppendLogFileLine(const std::string& path, std::string_view line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = true;
  while (!line.empty()) {
    const ssize_t n = ::write(fd, line.data(), line.size());
    // An interrupted write is retried and a partial one moves on to the rest; a zero-byte write
    // counts as failure so the loop cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    line.remove_prefix(static_cast<size_t>(n));
  }
  return ::close(fd) == 0 && ok;
}

LogFileSettings GetLogFileSettings() {
  std::lock_guard lock(g_fileSettingsLock);
  return g_fileSettings;
}

void SetLogFileSettings(LogFileSettings settings) {
  std::lock_guard lock(g_fileSettingsLock);
  g_fileSettings = std::move(settings);
}

std::string WriteLogRecord(int level, std::string_view message, std::time_t when) {
  if (IsWakeUpRecord(level, message)) return {};
  std::string line = FormatLogLine(level, message, when);
  const LogFileSettings file = GetLogFileSettings();
  // The append's result is ignored, because a failure must not be logged.
  if (file.onFile && !file.fileName.empty()) AppendLogFileLine(file.fileName, line);
  return line;
}

}  // namespace ui
