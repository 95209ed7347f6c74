// Inner helpers of the spooler entry that no export reaches yet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "child_process.h"
#include "printwell/printwell.h"
#include "printwell/ui/win/win3callbacks.h"
#include "printwell/ui/win/win3util.h"

namespace {

// A copy of the record as the registered call-back first received it.
FontInfoRecord g_seen;
int g_calls = 0;

// Checks the arguments w3GetFontInfo passes (1, the font and a zero dc), then writes fullHeight so
// the test can see the call-back's value come back.
void RecordFontInfo(int32_t one, uint32_t font, void* info, uint32_t dc) {
  ++g_calls;
  memcpy(&g_seen, info, sizeof g_seen);
  EXPECT_EQ(one, 1);
  EXPECT_EQ(font, 0x1234u);
  EXPECT_EQ(dc, 0u);
  static_cast<FontInfoRecord*>(info)->fullHeight = 50;
}

// Moves to the given directory and returns 42, so the step's result can be traced through
// w3KeepingDirectory.
int32_t MoveAway(void* target) {
  EXPECT_EQ(chdir(static_cast<const char*>(target)), 0);
  return 42;
}

}  // namespace

// Both times the record is first filled with 0xAA. With nothing registered it comes back zeroed;
// with a call-back, the call-back receives an all-zero record and its own write survives.
TEST(FontInfoCallback, RecordIsZeroedBeforeTheHostSeesIt) {
  FontInfoRecord record;
  memset(&record, 0xAA, sizeof record);
  w3GetFontInfo(0x1234, &record);  // nothing registered: zeros
  EXPECT_EQ(record.fullHeight, 0);
  EXPECT_EQ(record.width, 0);

  void* previous = SPLRegisterProcedure("w3get_font_info", reinterpret_cast<void*>(RecordFontInfo));
  memset(&record, 0xAA, sizeof record);
  w3GetFontInfo(0x1234, &record);
  // The previous slot value is put back, so later tests keep the registration they had.
  SPLRegisterProcedure("w3get_font_info", previous);
  EXPECT_EQ(g_calls, 1);
  FontInfoRecord zero{};
  EXPECT_EQ(memcmp(&g_seen, &zero, sizeof zero), 0);
  EXPECT_EQ(record.fullHeight, 50);
}

TEST(KeepingDirectory, AStepThatMovesAwayIsUndone) {
  testing_support::TempDir elsewhere;
  std::filesystem::path before = std::filesystem::current_path();
  // w3KeepingDirectory returns the step's own result and puts back the directory the step moved
  // away from.
  EXPECT_EQ(w3KeepingDirectory(MoveAway, const_cast<char*>(elsewhere.path().c_str())), 42);
  EXPECT_EQ(std::filesystem::current_path(), before);
}

TEST(TextConversion, OemMappingWhenTheHostAsksForIt) {
  win::WCHAR wide[8] = {};
  char narrow[8] = {};
  // w3transToAnsi is a global switch. It is turned off again before the direct mapping check and
  // stays off when the test ends.
  w3transToAnsi = 1;
  // 0x82 is e-acute in the OEM code page 850 that goes with 1252.
  EXPECT_EQ(w3ToWide(A_COBOLCharSet, 0, "\x82", 1, wide, 8), 1);
  EXPECT_EQ(wide[0], u'\u00e9');
  EXPECT_EQ(w3ToNarrow(A_COBOLCharSet, 0, u"\u00e9", 1, narrow, 8, nullptr, nullptr), 1);
  EXPECT_EQ(static_cast<unsigned char>(narrow[0]), 0x82);
  w3transToAnsi = 0;
  // With the switch off, byte 0xe9 maps directly to U+00E9.
  EXPECT_EQ(w3ToWide(A_COBOLCharSet, 0, "\xe9", 1, wide, 8), 1);
  EXPECT_EQ(wide[0], u'\u00e9');
  w3scratch(0);
}
