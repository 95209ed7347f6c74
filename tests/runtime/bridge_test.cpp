// The run-time bridge against the fake spooler library: binding, call-backs,
// handle types, the default printer before the first call, and the empty
// answers when the library or an export is missing.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake-device.h"
#include "fake-printwell-access.h"
#include "runtime/importruntimefn.h"
#include "runtime/library-path.h"
#include "printwell/printerinfo.h"
#include "runtime/runtimeconfig.h"

namespace {

// Keeps the events that begin with prefix; rfind at position 0 tests only the start.
std::vector<std::string> Starting(const std::vector<std::string>& events, const std::string& prefix) {
  std::vector<std::string> matching;
  for (const auto& e : events)
    if (e.rfind(prefix, 0) == 0) matching.push_back(e);
  return matching;
}

TEST(LibraryPath, MapsWindowsNamesToSharedLibrariesInOneFolder) {
  // Windows library names become lib<name>.so in lower case inside the set folder. kernel32.dll
  // has no mapping and yields an empty path.
  rurSetRuntimeLibraryFolder("/opt/vnt");
  EXPECT_EQ(rurRuntimeLibraryPath("printwell.dll"), "/opt/vnt/libprintwell.so");
  EXPECT_EQ(rurRuntimeLibraryPath("IMGDEC32.DLL"), "/opt/vnt/libimgdec32.so");
  EXPECT_EQ(rurRuntimeLibraryPath("kernel32.dll"), "");
  // With the folder cleared, the path falls back to the folder of the running executable.
  rurSetRuntimeLibraryFolder("");
  // The program's own folder: that of the running executable.
  std::string path = rurRuntimeLibraryPath("printwell.dll");
  char self[4096] = {};
  // readlink writes no NUL, so the buffer starts zeroed with one byte kept spare. The folder is
  // then cut at the last slash.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  std::string folder(self);
  folder.resize(folder.rfind('/'));
  EXPECT_EQ(path, folder + "/libprintwell.so");
}

TEST(Bridge, RegistersTheSixCallbacksInOrderAndDeclaresHandleTypesOncePerProcess) {
  ScopedFakeDevice scoped;
  FakePrintwell fake;
  fake.Clear();
  ImportRunTimeFn first;
  first.LoadDLLAndFunction();
  ASSERT_TRUE(first.IsLoaded());
  // Binding registers exactly these six callbacks, in this order.
  EXPECT_EQ(Starting(fake.Events(), "register "),
            (std::vector<std::string>{"register ACGetValueBool", "register ACGetValueShort",
                                      "register ACGetValueString", "register w_decimal_point",
                                      "register w3get_font_info", "register w_check_message"}));
  // Binding sets the font and bitmap class words to distinct nonzero values.
  int32_t font = fake.Word("w_class_font");
  int32_t bitmap = fake.Word("w_class_bitmap");
  EXPECT_NE(font, 0);
  EXPECT_NE(bitmap, 0);
  EXPECT_NE(font, bitmap);

  // Binding registers and reads no spooler operation.
  EXPECT_TRUE(Starting(fake.Events(), "w_spooler").empty());

  ImportRunTimeFn second, third;
  second.LoadDLLAndFunction();
  third.LoadDLLAndFunction();
  // Later bindings in the same process declare nothing more: Declares stays at 2, and both words
  // keep their values.
  EXPECT_EQ(fake.Declares(), 2);
  EXPECT_EQ(fake.Word("w_class_font"), font);
  EXPECT_EQ(fake.Word("w_class_bitmap"), bitmap);
}

TEST(Bridge, FirstSpoolerCallSelectsTheDefaultPrinterOnce) {
  ScopedFakeDevice scoped;
  FakePrintwell fake;
  ImportRunTimeFn bridge;
  bridge.LoadDLLAndFunction();
  fake.Clear();
  // Only the first spooler call is preceded by ops 14 and 29, which pick the default printer. The
  // second call goes straight to op 13.
  EXPECT_EQ(bridge.CallSpooler(PW_GET_NO_PRINTERS, 0, 0, nullptr), 1);
  EXPECT_EQ(bridge.CallSpooler(PW_GET_NO_PRINTERS, 0, 0, nullptr), 1);
  EXPECT_EQ(fake.Events(),
            (std::vector<std::string>{"w_spooler 14 Q", "w_spooler 29 Q", "w_spooler 13", "w_spooler 13"}));
}

TEST(Bridge, SetPrinterFirstSkipsTheDefaultPrinter) {
  ScopedFakeDevice scoped;
  FakePrintwell fake;
  // For both set-printer ops, a set made before any other call takes the place of the default
  // selection, so the events show only the set and then op 13. PW_SET_PRINTER_EX also logs the
  // device name R from the record.
  for (int32_t op : {PW_SET_PRINTER, PW_SET_PRINTER_EX}) {
    ImportRunTimeFn bridge;
    bridge.LoadDLLAndFunction();
    fake.Clear();
    PrinterInfo record{};
    // One byte is copied, and the zeroed record supplies its terminator.
    std::memcpy(record.device, "R", 1);
    bridge.CallSpooler(op, 0, 0, &record);
    bridge.CallSpooler(PW_GET_NO_PRINTERS, 0, 0, nullptr);
    std::string set = "w_spooler " + std::to_string(op) + (op == PW_SET_PRINTER_EX ? " R" : "");
    EXPECT_EQ(fake.Events(), (std::vector<std::string>{set, "w_spooler 13"}));
  }
}

TEST(Bridge, ResultsPassUnchangedAndFailuresKeepTheirErrorFromTheSameCall) {
  ScopedFakeDevice scoped;
  FakePrintwell fake;
  ImportRunTimeFn bridge;
  bridge.LoadDLLAndFunction();
  fake.Script(PW_OPEN_PRINTER, -9);
  fake.ScriptError(PW_OPEN_PRINTER, 1801);
  int32_t error = -77;
  // The scripted result -9 and error 1801 pass through unchanged, and the preset -77 shows that
  // error was written.
  EXPECT_EQ(bridge.CallSpoolerKeepingError(PW_OPEN_PRINTER, 0, 0, nullptr, &error), -9);
  EXPECT_EQ(error, 1801);
  fake.Script(PW_OPEN_PRINTER, 0);
  // A success writes error too, here 0, so the 1801 from the previous call does not linger.
  EXPECT_EQ(bridge.CallSpoolerKeepingError(PW_OPEN_PRINTER, 0, 0, nullptr, &error), 0);
  EXPECT_EQ(error, 0);
  fake.Script(PW_OPEN_PRINTER, 1);
}

TEST(Bridge, CallbacksAnswerFromTheStoreTheDecimalPointAndTheFontMetrics) {
  ScopedFakeDevice scoped;
  FakePrintwell fake;
  ImportRunTimeFn bridge;
  bridge.LoadDLLAndFunction();

  // The fake kept the procedures the bridge registered, so the test can call them directly.
  auto getBool = reinterpret_cast<PwGetValueBoolFn>(fake.Procedure("ACGetValueBool"));
  auto getShort = reinterpret_cast<PwGetValueShortFn>(fake.Procedure("ACGetValueShort"));
  auto getString = reinterpret_cast<PwGetValueStringFn>(fake.Procedure("ACGetValueString"));
  auto decimal = reinterpret_cast<PwDecimalPointFn>(fake.Procedure("w_decimal_point"));
  auto check = reinterpret_cast<PwCheckMessageFn>(fake.Procedure("w_check_message"));
  auto fontInfo = reinterpret_cast<PwFontInfoFn>(fake.Procedure("w3get_font_info"));
  ASSERT_TRUE(getBool && getShort && getString && decimal && check && fontInfo);

  EXPECT_EQ(getBool("ECN_2305", 0), 1);
  EXPECT_EQ(getShort("MIN_REC_SIZE", 0), 1);
  EXPECT_STREQ(getString("COBLPFORM", 0), "");
  EXPECT_EQ(check(5), 0);

  EXPECT_EQ(decimal(0), ',');
  SetDecimalPoint('.');
  EXPECT_EQ(decimal(0), '.');
  ImportRunTimeFn another;  // every construction sets ',' again
  EXPECT_EQ(decimal(0), ',');

  // The record is filled from the font's metrics, whatever it held before.
  FontRequest request{1, 12, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New", 0};
  int32_t handle = bridge.MakeFont(request);
  ASSERT_NE(handle, 0);
  uint32_t hfont = bridge.GetFont(1);
  FontInfoRecord info;
  // Filling the record with 0xAB first proves that every checked field is written, not left over.
  std::memset(&info, 0xAB, sizeof(info));
  fontInfo(1, hfont, &info, 0);
  EXPECT_EQ(info.handle, static_cast<int32_t>(hfont));
  EXPECT_EQ(info.height, 100);  // 12 pt at 600 dpi
  EXPECT_EQ(info.fullHeight, 112);
  EXPECT_EQ(info.width, 50);
  std::memset(&info, 0xAB, sizeof(info));
  fontInfo(1, 0x7777, &info, 0);  // unknown font: zeros
  EXPECT_EQ(info.fullHeight, 0);
  EXPECT_EQ(info.width, 0);
  bridge.FreeHandle();
}

TEST(Bridge, MissingLibraryAnswersZeroEverywhere) {
  ScopedFakeDevice scoped;
  // The folder is reset right after binding, so later tests find the real library again.
  rurSetRuntimeLibraryFolder(EMPTY_LIBRARY_DIR);
  ImportRunTimeFn bridge;
  bridge.LoadDLLAndFunction();
  rurSetRuntimeLibraryFolder("");
  EXPECT_FALSE(bridge.IsLoaded());
  EXPECT_FALSE(bridge.IsJpegDecoderAvailable());
  int32_t error = 5;
  // With nothing loaded, every spooler op answers 0 and clears error from 5. Font, bitmap and
  // handle calls also answer 0.
  for (int32_t op : {PW_SUPPORTED, PW_GET_NO_PRINTERS, PW_OPEN_PRINTER, PW_SET_PRINTER_EX})
    EXPECT_EQ(bridge.CallSpoolerKeepingError(op, 0, 0, nullptr, &error), 0);
  EXPECT_EQ(error, 0);
  FontRequest request{1, 10, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial", 0};
  EXPECT_EQ(bridge.MakeFont(request), 0);
  EXPECT_EQ(bridge.GetFont(1), 0u);
  EXPECT_EQ(bridge.MakeBitmap("/nonexistent.bmp"), 0);
  bridge.FreeHandle();
  EXPECT_EQ(scoped.device.createdDCs, 0);  // no default printer was selected either
}

TEST(Bridge, MissingExportAnswersZeroWhileTheRestIsBound) {
  ScopedFakeDevice scoped;
  // A fake built without some export: the library still loads, all six callbacks are registered,
  // and PW_SUPPORTED answers 0 without reaching w_spooler.
  FakePrintwell fake(FAKE_PRINTWELL_PARTIAL_DIR);
  fake.Clear();
  ImportRunTimeFn bridge;
  bridge.LoadDLLAndFunction();
  EXPECT_TRUE(bridge.IsLoaded());
  EXPECT_EQ(bridge.CallSpooler(PW_SUPPORTED, 0, 0, nullptr), 0);
  EXPECT_EQ(Starting(fake.Events(), "register ").size(), 6u);
  EXPECT_TRUE(Starting(fake.Events(), "w_spooler").empty());
}

}  // namespace
