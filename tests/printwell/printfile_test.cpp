// The print-file dispatch table as a COBOL runtime uses it: raw jobs show
// every advance as bytes.
#include "library_fixture.h"

namespace {

using namespace pwtest;

using OpenFn = PrintFileInfo* (*)(const char*, void*, void*, void*, void*, void*, void*, int32_t);
using CloseFn = int32_t (*)(PrintFileInfo*, int32_t);
using WriteFn = int32_t (*)(PrintFileInfo*, const char*, int32_t, int32_t);
using KindFn = int32_t (*)(int32_t, int32_t*);
using IntFn = int32_t (*)();
using LongFn = int64_t (*)();

// Binds the library's dispatch table before each test and keeps the three slots the tests call
// through typed pointers; the other slots are cast inside each test.
class PrintFile : public SpoolerTest {
 protected:
  void SetUp() override {
    SpoolerTest::SetUp();
    auto get = pw.lib.Bind<PwGetDispatchTableFn>("GetDispatchTable");
    // A null table is refused with 1; only the second call, with room for 56 slots, fills the
    // table and answers 0.
    EXPECT_EQ(get(nullptr), 1);
    ASSERT_EQ(get(table), 0);
    open = reinterpret_cast<OpenFn>(table[45]);
    close = reinterpret_cast<CloseFn>(table[46]);
    write = reinterpret_cast<WriteFn>(table[48]);
  }
  // Passes null for the six middle arguments; flags 1 asks open to continue a job kept by
  // close(info, 1).
  PrintFileInfo* Open(const char* name, int32_t flags = 0) {
    return open(name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, flags);
  }
  int32_t Write(PrintFileInfo* info, const std::string& text, int32_t advance) {
    return write(info, text.data(), static_cast<int32_t>(text.size()), advance);
  }

  // Zero-filled so the slots the library leaves empty read as nullptr in
  // SlotsAndUnsupportedEntries.
  void* table[56] = {};
  OpenFn open = nullptr;
  CloseFn close = nullptr;
  WriteFn write = nullptr;
};

TEST_F(PrintFile, SlotsAndUnsupportedEntries) {
  int32_t kind = 0;
  EXPECT_EQ(reinterpret_cast<KindFn>(table[0])(0, &kind), 1);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(reinterpret_cast<IntFn>(table[44])(), 1);
  for (int slot : {47, 49, 50, 51, 52}) {
    *pw.fErrno = 0;
    EXPECT_EQ(reinterpret_cast<IntFn>(table[slot])(), 0) << slot;
    EXPECT_EQ(*pw.fErrno, 100) << slot;
  }
  EXPECT_EQ(reinterpret_cast<LongFn>(table[53])(), -1);
  EXPECT_EQ(*pw.fErrno, 100);
  for (int slot : {1, 43, 54, 55}) EXPECT_EQ(table[slot], nullptr) << slot;
}

TEST_F(PrintFile, ChannelsAndAdvancesAsRawBytes) {
  Values().strings["COBLPFORM"] = "1:10:20x:0:99999";
  pw.Prefer(std::string(vnttest::kRawQueue) + ";DIRECT=ON");
  PrintFileInfo* info = Open("spooler-direct");
  ASSERT_NE(info, nullptr) << *pw.fErrno;
  EXPECT_EQ(info->direct, 1);
  EXPECT_EQ(info->line, 1);
  const int16_t expected[12] = {1, 10, 20, 1, 32767, 1, 1, 1, 1, 1, 1, 1};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(info->channel_line[i], expected[i]) << i;
  int32_t job = info->job;
  EXPECT_EQ(Write(info, "A", 1), 1);       // "A" then one line
  EXPECT_EQ(Write(info, "B", -2), 1);      // two lines before, then the line ends
  EXPECT_EQ(info->line, 4);
  EXPECT_EQ(Write(info, "C", -10002), 1);  // channel 2 (line 10): six lines before
  EXPECT_EQ(info->line, 10);
  EXPECT_EQ(Write(info, "D", -10002), 1);  // already there
  EXPECT_EQ(Write(info, "E", -10001), 1);  // above channel 1: a new page
  EXPECT_EQ(Write(info, "", 0x7FFF), 1);   // nothing at all
  EXPECT_EQ(Write(info, "F", 10000), 1);   // a new page after
  *pw.fErrno = 0;
  // A negative length is refused with 0 and fErrno 1, and nothing of G reaches the job.
  EXPECT_EQ(write(info, "G", -1, 1), 0);
  EXPECT_EQ(*pw.fErrno, 1);
  EXPECT_EQ(close(info, 0), 1);
  // Each written text is followed by a carriage return; advances before the text come ahead of it,
  // and advances after it follow the \r.
  EXPECT_EQ(Captured(job), std::string("A\r\n") + "\r\n\nB\r" + "\r\n\n\n\n\n\nC\r" + "D\r" + "\r\fE\r" + "F\r\f");
}

TEST_F(PrintFile, CloseWithKeepContinuesTheSameJob) {
  pw.Prefer(std::string(vnttest::kRawQueue) + ";DIRECT=ON");
  PrintFileInfo* first = Open("SPOOLER-DIRECT");
  ASSERT_NE(first, nullptr);
  int32_t job = first->job;
  Write(first, "ONE", 1);
  // Close flag 1 keeps the job open, so ONE and TWO land in one captured job.
  EXPECT_EQ(close(first, 1), 1);
  PrintFileInfo* again = Open("SPOOLER-DIRECT", 1);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->job, job);
  Write(again, "TWO", 1);
  EXPECT_EQ(close(again, 0), 1);
  EXPECT_EQ(Captured(job), "ONE\r\nTWO\r\n");

  // Without flag 1 a kept job is forgotten and a new one opened.
  PrintFileInfo* drawn = Open("SPOOLER");
  ASSERT_NE(drawn, nullptr);
  // The undecorated name opens with direct 0 even though DIRECT=ON is preferred, and its output is
  // read back below as PDF text.
  EXPECT_EQ(drawn->direct, 0);
  int32_t drawnJob = drawn->job;
  Write(drawn, "DRAWN", 1);
  EXPECT_EQ(close(drawn, 1), 1);
  PrintFileInfo* fresh = Open("SPOOLER");
  ASSERT_NE(fresh, nullptr);
  int32_t freshJob = fresh->job;
  EXPECT_NE(freshJob, drawnJob);
  Write(fresh, "FRESH", 1);
  close(fresh, 0);
  ASSERT_FALSE(Captured(freshJob).empty());
  EXPECT_NE(PdfText(CapturedPath(freshJob)).find("FRESH"), std::string::npos);
  // The drawn job kept at close is captured only after PW_CLOSE_PRINTER releases it by its job
  // number.
  pw(PW_CLOSE_PRINTER, drawnJob);
  ASSERT_FALSE(Captured(drawnJob).empty());
  EXPECT_NE(PdfText(CapturedPath(drawnJob)).find("DRAWN"), std::string::npos);
}

}  // namespace
