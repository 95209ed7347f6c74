/*
 * Checks log tags, the line format and the wake-up record filter. It then checks WriteLogRecord,
 * which formats a line, returns it and appends it to the configured file, and SaveLogToFile, which
 * adds the shown log to a saved file. The file settings are global, so the fixture resets them
 * after each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "shell/log-line.h"
#include "shell/log-save.h"
#include "temp_dir.h"

namespace ui {
namespace {

using shelltest::ReadFile;
using shelltest::TempDir;
using shelltest::WriteFile;

TEST(LogLineTest, TagsByLevel) {
  const std::pair<int, const char*> table[] = {{0, "ERR"}, {1, "ERR"}, {2, "WRN"}, {3, "INF"}, {4, "INF"},
                                               {5, "DBG"}, {6, "DBG"}, {7, "DBG"}, {8, "DBG"}};
  // Levels 0 and 1 are ERR, 2 is WRN, 3 and 4 are INF, and 5 and above are DBG.
  for (auto [level, tag] : table) EXPECT_EQ(LogTag(level), tag) << level;
}

TEST(LogLineTest, LineFormatUsesLocalTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  // 2026-03-05 07:08:09 UTC
  EXPECT_EQ(FormatLogLine(2, "disk \xC3\xA8 full", 1772694489), "[05/03/2026 07:08:09] WRN disk \xC3\xA8 full\r\n");
}

TEST(LogLineTest, WakeUpRecordOnlyAtErrorLevels) {
  EXPECT_TRUE(IsWakeUpRecord(0, kWakeUpRecord));
  EXPECT_TRUE(IsWakeUpRecord(1, kWakeUpRecord));
  EXPECT_FALSE(IsWakeUpRecord(2, kWakeUpRecord));
  // Only the exact record text counts, not a near match.
  EXPECT_FALSE(IsWakeUpRecord(1, "XXXMYFIXRPIXXX "));
}

class LogFileTest : public testing::Test {
 protected:
  void TearDown() override { SetLogFileSettings({}); }
  TempDir _dir;
};

TEST_F(LogFileTest, AppendsEachLineAsUtf8AndSurvivesRemoval) {
  const std::string file = _dir / "vnt.log";
  SetLogFileSettings({true, file});
  // The returned string is the formatted line. It is empty for the wake-up record at an error
  // level, which is also kept out of the file.
  EXPECT_FALSE(WriteLogRecord(1, "first \xE2\x82\xAC", 0).empty());
  EXPECT_TRUE(WriteLogRecord(1, kWakeUpRecord, 0).empty());
  // At warning level the same text is an ordinary line.
  const std::string shownWarning = WriteLogRecord(2, kWakeUpRecord, 0);
  EXPECT_NE(shownWarning.find("] WRN XXXMYFIXRPIXXX\r\n"), std::string::npos);
  std::string text = ReadFile(file);
  EXPECT_NE(text.find("] ERR first \xE2\x82\xAC\r\n["), std::string::npos);
  EXPECT_EQ(text.find("ERR XXXMYFIXRPIXXX"), std::string::npos);
  // No byte order mark is written.
  EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));

  // The file is reopened for every line: moving it away between lines works.
  ASSERT_EQ(::rename(file.c_str(), (_dir / "old.log").c_str()), 0);
  // This line goes to a new file at the set path, and the moved file stays unchanged.
  WriteLogRecord(4, "after", 0);
  EXPECT_NE(ReadFile(file).find("] INF after\r\n"), std::string::npos);
  EXPECT_EQ(ReadFile(_dir / "old.log"), text);
}

TEST_F(LogFileTest, UnwritableOrUnsetFileOnlySkipsTheFile) {
  SetLogFileSettings({true, _dir / "missing/folder/vnt.log"});
  // A file that cannot be opened, or has no name, still leaves the line returned.
  EXPECT_FALSE(WriteLogRecord(1, "shown", 0).empty());
  SetLogFileSettings({true, ""});
  EXPECT_FALSE(WriteLogRecord(1, "shown", 0).empty());
  SetLogFileSettings({false, _dir / "off.log"});
  WriteLogRecord(1, "shown", 0);
  struct stat st {};
  // With file logging off, no file is created.
  EXPECT_NE(::stat((_dir / "off.log").c_str(), &st), 0);
}

TEST_F(LogFileTest, SaveKeepsOldLinesAndAddsTheView) {
  const std::string file = _dir / "saved.log";
  WriteFile(file, "\xEF\xBB\xBFold one\nold two\r\n");
  EXPECT_EQ(SaveLogToFile(file, "[x] ERR a\r\n[y] INF b\r\n"), SaveLogResult::kSaved);
  // Worked: the byte order mark is dropped, bare LF endings become CRLF, the view is added, and
  // then one more CRLF follows, just as "v" becomes "v\r\n" below.
  EXPECT_EQ(ReadFile(file), "old one\r\nold two\r\n[x] ERR a\r\n[y] INF b\r\n\r\n");
  EXPECT_EQ(SaveLogToFile(_dir / "new.log", "v"), SaveLogResult::kSaved);
  EXPECT_EQ(ReadFile(_dir / "new.log"), "v\r\n");
  // A missing folder reports kOpenFailed.
  EXPECT_EQ(SaveLogToFile(_dir / "no/such/dir.log", "v"), SaveLogResult::kOpenFailed);
}

}  // namespace
}  // namespace ui
