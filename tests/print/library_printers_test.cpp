// The spooler library's printer operations through the print object, the
// real library loaded as the program loads it, against a private cupsd.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cupsenv.h"
#include "platform/dialogs/printdlg.h"
#include "platform/gdi/gdi.h"
#include "platform/spooler/devmode.h"
#include "platform/spooler/winspool.h"
#include "print/cobol-print.h"
#include "runtime/library-path.h"

namespace {

using vnttest::CupsEnvironment;

// Turns a fixed 80-byte field into text without its trailing blanks. An all-blank field gives an
// empty string, because find_last_not_of returns npos and npos + 1 wraps to 0.
std::string Field(const char* field) {
  std::string text(field, 80);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// Builds a query record that names a printer by number, by device, or by neither. The device is
// copied without a terminator into a blank-filled field, so "alpharaw" takes 8 bytes followed by
// 72 blanks.
PrinterInfo Record(int16_t number, const char* device = "") {
  PrinterInfo record{};
  std::memset(record.device, ' ', sizeof(record.device));
  std::memcpy(record.device, device, std::strlen(device));
  record.no_of_printers = number;
  return record;
}

class LibraryPrinters : public ::testing::Test {
 protected:
  // The runtime library folder points at the build output only while the print object is made, so
  // the real spooler library is loaded from there. The setting is then cleared again. The
  // scheduler environment must be ready first.
  void SetUp() override {
    ASSERT_TRUE(CupsEnvironment::Ready());
    rurSetRuntimeLibraryFolder(std::getenv("VNT_OUTPUT_DIR"));
    print = std::make_unique<CobolPrint>();
    rurSetRuntimeLibraryFolder("");
    ASSERT_TRUE(print->GetRunTime().IsLoaded());
  }
  std::unique_ptr<CobolPrint> print;
};

TEST_F(LibraryPrinters, ListDefaultFirstWithNamesPortsAndDrivers) {
  PrinterInfo count = Record(0);
  // The count comes back both as the result and in the record; the private scheduler holds four
  // queues.
  EXPECT_EQ(print->Spool(PW_GET_NO_PRINTERS, 0, 0, &count), 4);
  EXPECT_EQ(count.no_of_printers, 4);

  PrinterInfo first = Record(1);
  ASSERT_EQ(print->Spool(PW_GET_PRINTER_INFO_EX, 0, 0, &first), 1);
  EXPECT_EQ(Field(first.device), vnttest::kOfficeQueue);
  EXPECT_EQ(first.device[79], ' ');  // blank-padded
  EXPECT_EQ(first.is_default, 1);
  EXPECT_EQ(Field(first.port).rfind("capture:", 0), 0u);
  EXPECT_FALSE(Field(first.driver).empty());
  EXPECT_EQ(first.curr_papersize, win::DMPAPER_A4);

  PrinterInfo third = Record(3), fourth = Record(4);
  ASSERT_EQ(print->Spool(PW_GET_PRINTER_INFO, 0, 0, &third), 1);
  ASSERT_EQ(print->Spool(PW_GET_PRINTER_INFO, 0, 0, &fourth), 1);
  // The two long names share their start, so each is cut to 75 characters and given its own tilde
  // suffix: 75 + 3 = 78 characters, which fits in the 80-byte field.
  EXPECT_EQ(Field(third.device), std::string(vnttest::kLongQueueA, 75) + "~10");
  EXPECT_EQ(Field(fourth.device), std::string(vnttest::kLongQueueB, 75) + "~11");

  PrinterInfo byName = Record(0, "alpharaw");  // blank-padded, any case
  ASSERT_EQ(print->Spool(PW_GET_PRINTER_INFO, 0, 0, &byName), 1);
  // A lookup by name fills in the printer's number; this queue is number 2.
  EXPECT_EQ(byName.no_of_printers, 2);
  PrinterInfo unknown = Record(0, "NoSuchQueue");
  EXPECT_EQ(print->Spool(PW_GET_PRINTER_INFO, 0, 0, &unknown), -1);
  PrinterInfo beyond = Record(5);
  EXPECT_EQ(print->Spool(PW_GET_PRINTER_INFO, 0, 0, &beyond), -1);
}

TEST_F(LibraryPrinters, MediaOfTheFiftySizeQueue) {
  PrinterMedia media{};
  // Blanks 160 bytes from the device field on, then copies the name in without a terminator.
  std::memset(media.device, ' ', 160);
  std::memcpy(media.device, vnttest::kOfficeQueue, std::strlen(vnttest::kOfficeQueue));
  ASSERT_EQ(print->Spool(PW_GET_PRINTER_MEDIA, 0, 0, &media), 1);
  // Fifty paper sizes are counted, and the first 41 slots are expected to be filled. The five
  // sources fill slots 0 to 4, and slot 5 stays zero.
  EXPECT_EQ(media.paper_count, 50);
  EXPECT_EQ(media.source_count, 5);
  for (int i = 0; i < 41; ++i) EXPECT_NE(media.papers[i], 0) << i;
  EXPECT_NE(media.sources[4], 0);
  EXPECT_EQ(media.sources[5], 0);
}

TEST_F(LibraryPrinters, StatusIdleThenPaused) {
  PrinterInfo record = Record(0, vnttest::kRawQueue);
  // 0 is the idle status. The queue is disabled with the scheduler's own command and enabled again
  // right after the check, so other tests find it idle. An unknown name answers -9.
  EXPECT_EQ(print->Spool(PW_GET_PRINTER_STATUS, 0, 0, &record), 0);
  ASSERT_EQ(CupsEnvironment::Run(std::string("cupsdisable ") + vnttest::kRawQueue), 0);
  EXPECT_EQ(print->Spool(PW_GET_PRINTER_STATUS, 0, 0, &record), static_cast<int32_t>(win::PRINTER_STATUS_PAUSED));
  ASSERT_EQ(CupsEnvironment::Run(std::string("cupsenable ") + vnttest::kRawQueue), 0);
  PrinterInfo unknown = Record(0, "NoSuchQueue");
  EXPECT_EQ(print->Spool(PW_GET_PRINTER_STATUS, 0, 0, &unknown), -9);
}

TEST_F(LibraryPrinters, SetPrinterThenCurrentInfoRoundTrip) {
  // Only the current-value fields are read back, and the device named here must become the current
  // printer.
  PrinterInfo record = Record(0, vnttest::kOfficeQueue);
  record.orientation = 1;
  record.curr_orientation = win::DMORIENT_LANDSCAPE;
  record.copies = 5;
  record.curr_copies = 3;
  record.curr_papersize = win::DMPAPER_A5;
  record.duplex = 1;
  record.curr_duplex = win::DMDUP_VERTICAL;
  ASSERT_EQ(print->Spool(PW_SET_PRINTER_EX, 0, 0, &record), 1);

  PrinterInfo current{};
  ASSERT_EQ(print->Spool(PW_GET_CURRENT_INFO_EX, 0, 0, &current), 1);
  EXPECT_EQ(Field(current.device), vnttest::kOfficeQueue);
  EXPECT_EQ(current.curr_orientation, win::DMORIENT_LANDSCAPE);
  EXPECT_EQ(current.curr_copies, 3);
  EXPECT_EQ(current.curr_papersize, win::DMPAPER_A5);
  EXPECT_EQ(current.curr_duplex, win::DMDUP_VERTICAL);
}

TEST_F(LibraryPrinters, SettingsBlobRestoresThePrinterAndRefusesMalformedOnes) {
  PrinterInfo office = Record(0, vnttest::kOfficeQueue);
  office.orientation = 1;
  office.curr_orientation = win::DMORIENT_LANDSCAPE;
  ASSERT_EQ(print->Spool(PW_SET_PRINTER_EX, 0, 0, &office), 1);
  // The size call takes no buffer; the blob needs more than 8 bytes for the header reads below.
  int32_t size = print->Spool(PW_GET_SETTINGS_SIZE, 0, 0, nullptr);
  ASSERT_GT(size, 8);
  std::vector<uint8_t> blob(size);
  // A buffer one byte short is refused with -3; the exact size answers the size.
  EXPECT_EQ(print->Spool(PW_GET_SETTINGS, size - 1, 0, blob.data()), -3);
  ASSERT_EQ(print->Spool(PW_GET_SETTINGS, size, 0, blob.data()), size);
  EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "WPRT");

  PrinterInfo raw = Record(0, vnttest::kRawQueue);
  // Another queue is made current first, so applying the blob visibly brings back the office queue
  // and its orientation.
  ASSERT_EQ(print->Spool(PW_SET_PRINTER_EX, 0, 0, &raw), 1);
  ASSERT_EQ(print->Spool(PW_SET_SETTINGS, size, 0, blob.data()), 1);
  PrinterInfo current{};
  ASSERT_EQ(print->Spool(PW_GET_CURRENT_INFO_EX, 0, 0, &current), 1);
  EXPECT_EQ(Field(current.device), vnttest::kOfficeQueue);
  EXPECT_EQ(current.curr_orientation, win::DMORIENT_LANDSCAPE);

  // As the cases below use it, the blob is laid out as follows. "WPRT" comes first, then a
  // little-endian 16-bit length n1 at bytes 4 and 5, then an n1-byte names block from byte 6. The
  // device mode's 16-bit length follows at 6 + n1, then the mode itself. With n1 = 40, that length
  // sits in bytes 46 and 47.
  int16_t n1 = static_cast<int16_t>(blob[4] | (blob[5] << 8));
  struct Case {
    const char* what;
    std::vector<uint8_t> blob;
    int32_t length;
  };
  std::vector<Case> cases;
  // Each case copies the good blob and changes it. The length sent is the blob's size unless a
  // non-negative length is given.
  auto with = [&](const char* what, auto change, int32_t length = -1) {
    std::vector<uint8_t> b = blob;
    change(b);
    cases.push_back({what, b, length < 0 ? size : length});
  };
  with("not WPRT", [](auto& b) { b[0] = 'X'; });
  with("negative names length", [](auto& b) { b[5] = 0x80; });
  with("names beyond the blob", [](auto& b) { b[4] = 0xFF; b[5] = 0x7F; });
  with("mode beyond the blob", [&](auto& b) { b[7 + n1] = 0x7F; });
  with("device offset outside the names", [](auto& b) { b[8] = 0xF0; });
  // Fills the names block from its eighth byte to its end with 'A', so the device name has no
  // terminating zero.
  with("device name without terminator", [&](auto& b) { std::memset(b.data() + 6 + 8, 'A', n1 - 8); });
  with("short device mode", [&](auto& b) { b[6 + n1] = 20; b[7 + n1] = 0; });
  with("longer than the bytes given", [](auto&) {}, size - 1);
  for (auto& c : cases) EXPECT_EQ(print->Spool(PW_SET_SETTINGS, c.length, 0, c.blob.data()), -1) << c.what;
  EXPECT_EQ(print->Spool(PW_SET_SETTINGS, 0, 0, nullptr), -1);
}

TEST_F(LibraryPrinters, CapabilitiesOfTheCurrentPrinter) {
  char answer[2] = {'x', 0};
  // The library writes '1' over the 'x'; the print service turns this answer into capabilities
  // true.
  ASSERT_EQ(print->Spool(PW_GET_CAPABILITIES, 0, 0, answer), 1);
  EXPECT_EQ(answer[0], '1');
}

// With no job open, a font is made for the default printer's resolution.
TEST_F(LibraryPrinters, FontWithoutJobMeasuresOnTheDefaultPrinter) {
  FontRequest request{1, 10, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New", 0};
  // The device-context count taken before the call shows afterwards that MakeFont deleted the
  // printer DC it made.
  size_t dcs = win::DeviceContextCount();
  ASSERT_NE(print->MakeFont(request), 0);
  FontInfoRecord info{};
  ImportRunTimeFn::w3get_font_info(1, print->GetRunTime().GetFont(1), &info, 0);
  EXPECT_EQ(info.width, 50);  // 10 points at 600 dpi
  EXPECT_EQ(info.fullHeight, 94);
  EXPECT_EQ(win::DeviceContextCount(), dcs);  // the printer DC was deleted
  print->GetRunTime().FreeHandle();
}

// With the wide-settings code page the blob carries the wide structures as
// they are.
TEST_F(LibraryPrinters, WideSettingsBlob) {
  std::string path = std::string(std::getenv("VNT_OUTPUT_DIR")) + "/libprintwell.so";
  // RTLD_NOLOAD only returns the library the print object already loaded and does not load it
  // again. The dlclose at the end drops the extra reference this takes.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr);
  auto* codePage = static_cast<int32_t*>(dlsym(library, "A_COBOLCharSet"));
  ASSERT_NE(codePage, nullptr);
  *codePage = 65002;
  // The code page written just above switches the settings calls to the wide form. The variable is
  // set back to 0 before the end.
  int32_t size = print->Spool(PW_GET_SETTINGS_SIZE, 0, 0, nullptr);
  // The vector gets at least one byte, so data() is usable even if the size call fails; the next
  // assertion then reports the failure.
  std::vector<uint8_t> blob(size > 0 ? size : 1);
  ASSERT_EQ(print->Spool(PW_GET_SETTINGS, size, 0, blob.data()), size);
  int16_t n1 = static_cast<int16_t>(blob[4] | (blob[5] << 8));
  // The mode's 16-bit length at 6 + n1 must equal sizeof(DEVMODEW), because the wide structure is
  // stored unchanged.
  int16_t n2 = static_cast<int16_t>(blob[6 + n1] | (blob[7 + n1] << 8));
  EXPECT_EQ(n2, static_cast<int16_t>(sizeof(win::DEVMODEW)));
  EXPECT_EQ(print->Spool(PW_SET_SETTINGS, size, 0, blob.data()), 1);
  std::vector<uint8_t> bad = blob;
  // 6 + n1 + 2 is where the mode starts. In DEVMODEW, dmSize comes after the 64-byte wide device
  // name and two 16-bit version fields, at offset 68. A value of 0x7FFF there is larger than the
  // mode.
  bad[6 + n1 + 2 + 68] = 0xFF;  // dmSize beyond the device mode
  bad[6 + n1 + 2 + 69] = 0x7F;
  EXPECT_EQ(print->Spool(PW_SET_SETTINGS, size, 0, bad.data()), -1);
  *codePage = 0;
  dlclose(library);
}

// Answers the print dialog as a user would: cancel, or pick a printer with
// some copies.
class ScriptedDialogs : public win::PrintDialogProvider {
 public:
  std::u16string choose;  // empty: cancel
  win::WORD copies = 0;
  // Counts PrintEx calls, so a test can tell whether setup showed a dialog at all.
  int asked = 0;
  win::HWND lastOwner = 0;

  // Counts page-setup dialogs; this must stay 0 when a job's open fails.
  int pageSetups = 0;

  win::BOOL PageSetup(win::PAGESETUPDLGW&) override {
    ++pageSetups;
    return win::FALSE;
  }
  win::BOOL Print(win::PRINTDLGW&) override { return win::FALSE; }
  // Starts from cancel, so an empty choice or a failed allocation answers cancel. The copies and
  // the print action are set only after rurAllocPrinterSettings has filled the device handles for
  // the chosen name. S_OK is returned either way, and the outcome is carried in dwResultAction.
  win::HRESULT PrintEx(win::PRINTDLGEXW& dialog) override {
    ++asked;
    lastOwner = dialog.hwndOwner;
    dialog.dwResultAction = win::PD_RESULT_CANCEL;
    if (choose.empty() || !win::rurAllocPrinterSettings(choose.c_str(), dialog.hDevNames, dialog.hDevMode))
      return win::S_OK;
    dialog.nCopies = copies;
    dialog.dwResultAction = win::PD_RESULT_PRINT;
    return win::S_OK;
  }
};

// setup[1] is the owner window. With 0, the setup is refused with PW_NO_OWNER_WINDOW before any
// dialog is asked.
TEST_F(LibraryPrinters, SetupExThroughTheDialogProvider) {
  auto dialogs = std::make_shared<ScriptedDialogs>();
  // The previous provider is kept and put back at the end so later tests see it.
  auto previous = win::rurSetPrintDialogProvider(dialogs);
  uint32_t setup[2] = {0, 0};
  EXPECT_EQ(print->Spool(PW_SETUP_EX, 0, 0, setup), PW_NO_OWNER_WINDOW);
  EXPECT_EQ(dialogs->asked, 0);

  setup[1] = 0x1234;
  EXPECT_EQ(print->Spool(PW_SETUP_EX, 0, 0, setup), PW_CANCELLED);
  EXPECT_EQ(dialogs->asked, 1);
  EXPECT_EQ(dialogs->lastOwner, 0x1234u);

  dialogs->choose = u"AlphaRaw";
  dialogs->copies = 4;
  EXPECT_EQ(print->Spool(PW_SETUP_EX, 0, 0, setup), 1);
  PrinterInfo current{};
  ASSERT_EQ(print->Spool(PW_GET_CURRENT_INFO_EX, 0, 0, &current), 1);
  EXPECT_EQ(Field(current.device), vnttest::kRawQueue);
  EXPECT_EQ(current.curr_copies, 4);

  win::rurSetPrintDialogProvider(nullptr);
  EXPECT_EQ(print->Spool(PW_SETUP_EX, 0, 0, setup), PW_CANCELLED);  // no dialog can be shown
  win::rurSetPrintDialogProvider(previous);
}

// Every device name of the print object's list (what ENUM PRINTERS shows)
// names the same printer in the library: by name it is found, set, and
// taken as the preferred printer of a job. The two long queues share their
// first 85 characters.
TEST_F(LibraryPrinters, EveryListedNameReachesItsPrinter) {
  // Builds the print object's own list; 1 means success, and its four entries are the queues the
  // library counts.
  ASSERT_EQ(print->build_printer_list_32(true), 1);
  const auto& list = *print->GetPrinterList();
  ASSERT_EQ(list.size(), 4u);
  for (const auto& entry : list) {
    // strnlen stops at 80 in case the field holds no zero.
    std::string device(entry->info.device, strnlen(entry->info.device, 80));
    SCOPED_TRACE(device);
    PrinterInfo byName = Record(0, device.c_str());
    ASSERT_EQ(print->Spool(PW_GET_PRINTER_INFO_EX, 0, 0, &byName), 1);
    EXPECT_EQ(Field(byName.device), device);
    EXPECT_EQ(byName.no_of_printers, entry->info.no_of_printers);

    PrinterInfo set = Record(0, device.c_str());
    ASSERT_EQ(print->Spool(PW_SET_PRINTER_EX, 0, 0, &set), 1);
    PrinterInfo current{};
    ASSERT_EQ(print->Spool(PW_GET_CURRENT_INFO_EX, 0, 0, &current), 1);
    EXPECT_EQ(Field(current.device), device);

    // The buffer is 1025 bytes and zero-filled, the size the preferred-printer call takes, so the
    // copied text ends with a zero.
    std::vector<char> text(1025, 0);
    std::string preferred = device + ";DIRECT=ON";
    std::memcpy(text.data(), preferred.data(), preferred.size());
    ASSERT_EQ(print->Spool(PW_PREFERRED_PRINTER_SET, 0, 0, text.data()), 1);
    // Type 1 opens a job. A positive result is the job number, and the last print error explains
    // any failure.
    int32_t job = print->Spool(PW_OPEN_PRINTER, 1, 0, nullptr);
    ASSERT_GT(job, 0) << print->GetLastPrintError();
    PrinterInfo printing{};
    ASSERT_EQ(print->Spool(PW_GET_CURRENT_INFO_EX, 0, 0, &printing), 1);
    EXPECT_EQ(Field(printing.device), device);
    EXPECT_EQ(print->Spool(PW_CLOSE_PRINTER, job, 0, nullptr), 1);
  }
  // The library's own numbering agrees too.
  for (const auto& entry : list) {
    // The record carries only a number and no name; the library must map that number back to the
    // list's name.
    PrinterInfo byNumber = Record(entry->info.no_of_printers);
    ASSERT_EQ(print->Spool(PW_GET_PRINTER_INFO_EX, 0, 0, &byNumber), 1);
    EXPECT_EQ(Field(byNumber.device), std::string(entry->info.device, strnlen(entry->info.device, 80)));
  }
}

// "%%WINDOWS-STANDARD%%" names the default printer, also one whose name the
// list shortens.
TEST_F(LibraryPrinters, WindowsStandardReachesALongDefaultPrinter) {
  ASSERT_EQ(CupsEnvironment::Run(std::string("lpadmin -d ") + vnttest::kLongQueueB), 0);
  print->Spool(PW_FREE_PRINTER, 0, 0, nullptr);  // the list is read again
  char text[1025] = "%%WINDOWS-STANDARD%%;DIRECT=ON";
  ASSERT_EQ(print->Spool(PW_PREFERRED_PRINTER_SET, 0, 0, text), 1);
  int32_t job = print->Spool(PW_OPEN_PRINTER, 1, 0, nullptr);
  PrinterInfo printing{};
  EXPECT_EQ(print->Spool(PW_GET_CURRENT_INFO_EX, 0, 0, &printing), 1);
  if (job > 0) print->Spool(PW_CLOSE_PRINTER, job, 0, nullptr);
  // The job is closed and the default restored before any expectation is checked, so a failing
  // check cannot leave the scheduler changed for later tests.
  ASSERT_EQ(CupsEnvironment::Run(std::string("lpadmin -d ") + vnttest::kOfficeQueue), 0);
  print->Spool(PW_FREE_PRINTER, 0, 0, nullptr);
  EXPECT_GT(job, 0) << print->GetLastPrintError();
  // The default comes back in the list's shortened form: 75 characters plus "~10".
  EXPECT_EQ(Field(printing.device), std::string(vnttest::kLongQueueB, 75) + "~10");
}

// A preferred printer that is not in the list fails the job's open with
// ERROR_INVALID_PRINTER_NAME; no dialog is asked to stand in for it, and
// the job does not go to another printer.
TEST_F(LibraryPrinters, UnknownPreferredPrinterFailsTheOpenWithoutADialog) {
  auto dialogs = std::make_shared<ScriptedDialogs>();
  auto previous = win::rurSetPrintDialogProvider(dialogs);
  // Runs once raw (1) and once drawn (0), each time with a preferred text that names no queue.
  for (int32_t direct : {1, 0}) {
    char text[1025] = "NoSuchPrinter;DIRECT=ON";
    if (!direct) std::strcpy(text, "NoSuchPrinter;COPY=2");
    ASSERT_EQ(print->Spool(PW_PREFERRED_PRINTER_SET, 0, 0, text), 1);
    EXPECT_EQ(print->Spool(PW_OPEN_PRINTER, direct, 0, nullptr), -1) << direct;
    EXPECT_EQ(print->GetLastPrintError(), static_cast<int32_t>(win::ERROR_INVALID_PRINTER_NAME)) << direct;
    EXPECT_EQ(print->GetCurrentJob(), 0u);
    // Clearing the preferred printer keeps each pass, and the final open, independent of the one
    // before.
    print->Spool(PW_PREFERRED_PRINTER_CLR, 0, 0, nullptr);
  }
  EXPECT_EQ(dialogs->pageSetups, 0);
  // Without a preferred printer the next job opens on the current printer.
  int32_t job = print->Spool(PW_OPEN_PRINTER, 0, 0, nullptr);
  EXPECT_GT(job, 0);
  EXPECT_EQ(print->Spool(PW_CLOSE_PRINTER, job, 0, nullptr), 1);
  win::rurSetPrintDialogProvider(previous);
}

}  // namespace

// Registers the scheduler environment, which gtest then owns, so the private scheduler is up
// before any test runs.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new CupsEnvironment());
  return RUN_ALL_TESTS();
}
