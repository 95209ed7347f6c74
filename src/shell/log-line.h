// The lines of the program's log: format, tags and the log file.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace ui {

// The session layer's wake-up record: never shown or written.
inline constexpr std::string_view kWakeUpRecord = "XXXMYFIXRPIXXX";

// "ERR" for levels 0-1, "WRN" for 2, "INF" for 3-4, "DBG" for 5 and above.
std::string_view LogTag(int level);

bool IsWakeUpRecord(int level, std::string_view message);

// "[dd/mm/YYYY HH:MM:SS] TAG message\r\n" with `when` as local time.
std::string FormatLogLine(int level, std::string_view message, std::time_t when);

// Appends `line` (UTF-8) to the file, creating it with mode 0666 less the
// umask. The file is opened and closed for this line alone so that it can be
// moved or removed between lines. Returns false on failure, which the caller
// must not log (the record would come back here).
bool AppendLogFileLine(const std::string& path, std::string_view line);

// The process-wide log file settings ("LogOnFile", "LogFileName").
struct LogFileSettings {
  bool onFile = false;
  std::string fileName;
};
LogFileSettings GetLogFileSettings();
void SetLogFileSettings(LogFileSettings settings);

// Everything the log target does with one record besides showing it: returns
// the line to show, or an empty text for a record that is not shown.
std::string WriteLogRecord(int level, std::string_view message, std::time_t when);

}  // namespace ui
