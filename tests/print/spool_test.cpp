// The print object's spooler call: the job number and the last printing
// error it keeps, and the handles it frees after a job closes.
#include <gtest/gtest.h>

#include "fake-device.h"
#include "fake-printwell-access.h"
#include "platform/spooler/printerkeys.h"
#include "print/cobol-print.h"

namespace {

// Each row gives the operation, the result and error the fake reports for it, and the job number,
// kept error and handle release expected afterwards.
struct SpoolCase {
  const char* what;
  int32_t op;
  int32_t result;
  int32_t keptError;
  uint32_t jobAfter;   // the job was 7 before the call
  int32_t errorAfter;
  bool handlesFreed;
};

// The job number changes only on a positive open result (it becomes that result) or a successful
// close (it becomes 0). In every row the kept error equals the error the fake reports for the
// call, 0 included.
TEST(Spool, KeepsJobNumberAndLastError) {
  const SpoolCase cases[] = {
      {"open succeeds", PW_OPEN_PRINTER, 12, 0, 12, 0, false},
      {"open fails", PW_OPEN_PRINTER, -9, 1801, 7, 1801, false},
      {"open does nothing", PW_OPEN_PRINTER, 0, 0, 7, 0, false},
      {"close succeeds", PW_CLOSE_PRINTER, 1, 0, 0, 0, true},
      {"close fails", PW_CLOSE_PRINTER, -1, 87, 7, 87, false},
      {"other op fails", PW_GET_JOB_STATUS, -11, 5, 7, 5, false},
      {"other op succeeds", PW_GET_JOB_STATUS, 1, 0, 7, 0, false},
  };
  ScopedFakeDevice scoped;
  FakePrintwell fake;
  for (const SpoolCase& c : cases) {
    // A fresh print object per row keeps one row's job number and kept error from carrying into
    // the next, while the shared fake is simply scripted again.
    CobolPrint print;
    // Job 7 open, one font made, and an earlier failure on record.
    fake.Script(PW_OPEN_PRINTER, 7);
    ASSERT_EQ(print.Spool(PW_OPEN_PRINTER, 0, 0, nullptr), 7);
    FontRequest font{1, 10, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial", 0};
    // The font puts a handle in run-time slot 1. The close rows expect that handle released, and
    // all other rows expect it kept.
    int32_t handle = print.MakeFont(font);
    ASSERT_NE(handle, 0);

    // Both the result and the error for this row's op are scripted before the call, so the print
    // object meets them during Spool.
    fake.Script(c.op, c.result);
    fake.ScriptError(c.op, c.keptError);
    // Spool hands back the fake's result unchanged in every row, failures and zero included.
    EXPECT_EQ(print.Spool(c.op, 7, 0, nullptr), c.result) << c.what;
    EXPECT_EQ(print.GetCurrentJob(), c.jobAfter) << c.what;
    EXPECT_EQ(print.GetLastPrintError(), c.errorAfter) << c.what;
    // FreeCount is 1 exactly when the close succeeded; a failed close or any other op leaves the
    // font handle alone.
    EXPECT_EQ(fake.FreeCount(handle), c.handlesFreed ? 1 : 0) << c.what;
    EXPECT_EQ(print.GetRunTime().GetFont(1) == 0, c.handlesFreed) << c.what;
    // Scripting the op to succeed and freeing the run-time handles tidies up before the print
    // object leaves scope.
    fake.Script(c.op, 1);
    print.GetRunTime().FreeHandle();
  }
}

// Only the constructor runs with the library folder pointing nowhere, because the folder is reset
// to "" right after. Spool then answers 0 and leaves job and error at 0.
TEST(Spool, WithoutTheLibraryAnswersZeroAndNoError) {
  ScopedFakeDevice scoped;
  rurSetRuntimeLibraryFolder("/nonexistent-vnt-folder");
  CobolPrint print;
  rurSetRuntimeLibraryFolder("");
  EXPECT_EQ(print.Spool(PW_OPEN_PRINTER, 0, 0, nullptr), 0);
  EXPECT_EQ(print.GetCurrentJob(), 0u);
  EXPECT_EQ(print.GetLastPrintError(), 0);
}

// portName is used when it holds a port. Otherwise the two share names are joined as
// \\server\share, and with neither a miss is reported. The two share-name rows spell the server
// key in different case, and both are expected to match.
TEST(PortKeys, PortNameElseServerAndShare) {
  using V = win::PrinterKeyValue;
  struct Case {
    const char* what;
    std::vector<V> values;
    const char* port;  // nullptr: none found
  };
  const Case cases[] = {
      {"port name", {{u"portName", V::kMultiString, std::u16string(u"ipp://host/q\0", 13)}}, "ipp://host/q"},
      {"share names when no port name",
       {{u"shortServerName", V::kString, u"srv"}, {u"printShareName", V::kString, u"laser"}},
       "\\\\srv\\laser"},
      {"share names over an NExx: port (x literal)",
       {{u"portName", V::kString, u"nexx:"},
        {u"ShortServerName", V::kString, u"srv"},
        {u"printShareName", V::kString, u"laser"}},
       "\\\\srv\\laser"},
      {"NE01: is a port", {{u"portName", V::kString, u"NE01:"}}, "NE01:"},
      {"nothing", {{u"printShareName", V::kString, u"laser"}}, nullptr},
      {"not a text", {{u"portName", 4, u"xx"}}, nullptr},
  };
  for (const Case& c : cases) {
    char port[80];
    // Filling with 'x' shows that a miss still writes an empty string instead of leaving the
    // buffer as it was.
    std::memset(port, 'x', sizeof(port));
    int32_t error = -1;
    bool found = CobolPrint::GetPortFromDsSpooler(c.values, port, sizeof(port), &error);
    EXPECT_EQ(found, c.port != nullptr) << c.what;
    EXPECT_STREQ(port, c.port ? c.port : "") << c.what;
  }
}

// CompareNoCaseN compares only the first n characters: "NE" matches "ne" at 2, while '0' and 'x'
// differ at 3.
TEST(CompareNoCase, IgnoresAsciiCase) {
  EXPECT_EQ(CompareNoCase("VntOffice", "vntoffice"), 0);
  EXPECT_LT(CompareNoCase("Alpha", "beta"), 0);
  EXPECT_EQ(CompareNoCaseN("NE01:", "nexx:", 2), 0);
  EXPECT_NE(CompareNoCaseN("NE01:", "nexx:", 3), 0);
}

}  // namespace
