// Printers and printer settings through w_spooler, against the queues of the
// private cupsd: VntOffice (default, 50 sizes, trays, duplex, colour),
// AlphaRaw (raw) and two long names equal in their first 79 characters.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cupsenv.h"
#include "loaded_library.h"
#include "platform/dialogs/printdlg.h"
#include "platform/gdi/globalmem.h"
#include "platform/spooler/devmode.h"
#include "printwell/ui/win/win3printers.h"

namespace {

using vnttest::CupsEnvironment;

::testing::Environment* const g_cups = ::testing::AddGlobalTestEnvironment(new CupsEnvironment());

// Option values that GetValueBool answers for the library; SetUp replaces them in each test with
// only ECN_QA043 set, and a test may add more before the list is built.
std::map<std::string, bool>& BoolValues() {
  static std::map<std::string, bool> values;
  return values;
}

// Registered as ACGetValueBool in SetUpTestSuite: answers 1 only for a name that is present and
// true, and 0 for an unknown name; the second argument is ignored.
char GetValueBool(const char* name, int32_t) {
  auto it = BoolValues().find(name);
  return it != BoolValues().end() && it->second ? 1 : 0;
}

// The dialog the user would see, answered from a script.
class ScriptedDialogs : public win::PrintDialogProvider {
 public:
  std::u16string choose;  // empty: cancel
  // Counts every dialog shown, cancelled or not, so a test can tell a refusal before any dialog
  // from a cancel inside one.
  int calls = 0;
  win::DWORD lastFlags = 0;

  win::BOOL PageSetup(win::PAGESETUPDLGW& dialog) override { return Choose(dialog.hDevNames, dialog.hDevMode); }
  win::BOOL Print(win::PRINTDLGW& dialog) override { return Choose(dialog.hDevNames, dialog.hDevMode); }
  // A cancel is reported through dwResultAction with S_OK, not through a failing HRESULT; a chosen
  // printer always comes back with 2 copies, which the SetupEx test reads back as curr_copies.
  win::HRESULT PrintEx(win::PRINTDLGEXW& dialog) override {
    lastFlags = dialog.Flags;
    if (!Choose(dialog.hDevNames, dialog.hDevMode)) {
      dialog.dwResultAction = win::PD_RESULT_CANCEL;
      return win::S_OK;
    }
    dialog.nCopies = 2;
    dialog.dwResultAction = win::PD_RESULT_PRINT;
    return win::S_OK;
  }

 private:
  // Fills the dialog's hDevNames and hDevMode handles for the scripted name, so the choice reaches
  // the library through them.
  win::BOOL Choose(win::HGLOBAL& devNames, win::HGLOBAL& devMode) {
    ++calls;
    if (choose.empty()) return win::FALSE;
    return win::rurAllocPrinterSettings(choose.c_str(), devNames, devMode);
  }
};

class Printers : public ::testing::Test {
 protected:
  // Runs once for the suite: the library is a function-local static, so it stays loaded for every
  // test, and its entry points, the char set variable and the option callback are bound once,
  // before any spooler call.
  static void SetUpTestSuite() {
    static LoadedLibrary library;
    s_library = &library;
    ASSERT_TRUE(s_library->loaded()) << s_library->path();
    s_spooler = s_library->Bind<PwSpoolerFn>("w_spooler");
    s_charSet = s_library->Bind<int32_t*>("A_COBOLCharSet");
    auto reg = s_library->Bind<PwRegisterProcedureFn>("SPLRegisterProcedure");
    reg("ACGetValueBool", reinterpret_cast<void*>(&GetValueBool));
  }

  // Each test starts from the same state: options reset, char set 0, the printer list dropped by
  // UPDATE_PRINTERS and no current printer after FREE_PRINTER. The list is rebuilt by the next
  // query, so options a test sets after SetUp still shape it.
  void SetUp() override {
    ASSERT_TRUE(CupsEnvironment::Ready());
    BoolValues() = {{"ECN_QA043", true}};
    *s_charSet = 0;
    Spool(PW_UPDATE_PRINTERS);
    Spool(PW_FREE_PRINTER);
    _dialogs = std::make_shared<ScriptedDialogs>();
    win::rurSetPrintDialogProvider(_dialogs);
  }
  void TearDown() override { win::rurSetPrintDialogProvider(nullptr); }

  // The spooler takes the operation, a type or length, a zero and the buffer; settings calls pass
  // the buffer length as type, as in Spool(PW_GET_SETTINGS, blob, size).
  static int32_t Spool(int32_t op, void* buf = nullptr, int32_t type = 0) { return s_spooler(op, type, 0, buf); }

  // At most 79 bytes are copied and the rest of device stays zero, so the name is followed by NULs
  // rather than blanks.
  static PrinterInfo Named(const std::string& name) {
    PrinterInfo info{};
    memcpy(info.device, name.data(), std::min<size_t>(name.size(), 79));
    return info;
  }

  // Reads the full 80-byte field and drops trailing blanks: "AlphaRaw" plus 72 blanks gives
  // "AlphaRaw"; an all-blank field gives npos + 1 = 0, an empty string.
  static std::string Text(const char* field) {
    std::string text(field, 80);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }

  static inline LoadedLibrary* s_library = nullptr;
  static inline PwSpoolerFn s_spooler = nullptr;
  static inline int32_t* s_charSet = nullptr;
  std::shared_ptr<ScriptedDialogs> _dialogs;
};

// Landscape, three copies, A5, long-edge duplex on the office queue.
PrinterInfo OfficeChoice() {
  // copies is 2, so curr_copies 3 is applied; the keep case below shows copies 1 leaving the
  // driver's count.
  PrinterInfo info{};
  memcpy(info.device, "VntOffice", 9);
  info.orientation = 1;
  info.curr_orientation = win::DMORIENT_LANDSCAPE;
  info.copies = 2;
  info.curr_copies = 3;
  info.duplex = 1;
  info.curr_duplex = win::DMDUP_VERTICAL;
  info.curr_papersize = win::DMPAPER_A5;
  memcpy(info.print_title, "Invoices", 8);
  return info;
}

void ExpectOfficeChoice(const PrinterInfo& current) {
  // 9 bytes is the length of "VntOffice"; the padding after it is not compared, nor is
  // print_title.
  EXPECT_EQ(std::string(current.device, 9), "VntOffice");
  EXPECT_EQ(current.curr_orientation, win::DMORIENT_LANDSCAPE);
  EXPECT_EQ(current.curr_copies, 3);
  EXPECT_EQ(current.curr_papersize, win::DMPAPER_A5);
  EXPECT_EQ(current.curr_duplex, win::DMDUP_VERTICAL);
}

TEST_F(Printers, ListsTheQueuesDefaultFirstNumberedFromOne) {
  PrinterInfo count{};
  ASSERT_EQ(Spool(PW_GET_NO_PRINTERS, &count), 4);
  EXPECT_EQ(count.no_of_printers, 4);

  const std::string port = "capture:" + CupsEnvironment::JobsDir();
  std::vector<std::string> names;
  for (int16_t number = 1; number <= 4; ++number) {
    PrinterInfo info{};
    info.no_of_printers = number;
    ASSERT_EQ(Spool(PW_GET_PRINTER_INFO_EX, &info), 1);
    EXPECT_EQ(info.no_of_printers, number);
    EXPECT_EQ(info.is_default, number == 1 ? 1 : 0);
    EXPECT_EQ(Text(info.port), port);
    EXPECT_EQ(info.device[79], ' ') << "blank-padded to 80 bytes";
    names.push_back(Text(info.device));
    if (number == 1) {
      EXPECT_EQ(Text(info.driver), "Vnt Office 600");
      EXPECT_EQ(info.curr_papersize, win::DMPAPER_A4);
      EXPECT_EQ(info.curr_orientation, win::DMORIENT_PORTRAIT);
      EXPECT_GT(info.duplex, 0);
    }
  }
  EXPECT_EQ(names[0], vnttest::kOfficeQueue);
  EXPECT_EQ(names[1], vnttest::kRawQueue);
  // Names that fill the field end in "~10" and "~11" and stay apart.
  std::string common = std::string(vnttest::kLongQueueA).substr(0, 75);
  EXPECT_EQ(names[2], common + "~10");
  EXPECT_EQ(names[3], common + "~11");

  // 0, one past the count and a negative number are all refused.
  for (int16_t number : {int16_t{0}, int16_t{5}, int16_t{-1}}) {
    PrinterInfo info{};
    info.no_of_printers = number;
    EXPECT_EQ(Spool(PW_GET_PRINTER_INFO, &info), PW_BAD_ARGUMENT) << number;
  }
}

TEST_F(Printers, SettingsAreReadOncePerListInTheFormThatReadThem) {
  PrinterInfo basic{};
  basic.no_of_printers = 1;
  ASSERT_EQ(Spool(PW_GET_PRINTER_INFO, &basic), 1);  // builds the list in the basic form
  EXPECT_EQ(basic.curr_orientation, win::DMORIENT_PORTRAIT);
  PrinterInfo extended{};
  extended.no_of_printers = 1;
  ASSERT_EQ(Spool(PW_GET_PRINTER_INFO_EX, &extended), 1);
  EXPECT_EQ(extended.curr_papersize, 0) << "served from the entry read in the basic form";
  EXPECT_EQ(extended.duplex, 0);

  // Dropping the list is the only way to get the extended fields for entries first read in the
  // basic form.
  Spool(PW_UPDATE_PRINTERS);
  ASSERT_EQ(Spool(PW_GET_NO_PRINTERS), 4);  // builds it again with the extended fields
  extended = {};
  extended.no_of_printers = 1;
  ASSERT_EQ(Spool(PW_GET_PRINTER_INFO_EX, &extended), 1);
  EXPECT_EQ(extended.curr_papersize, win::DMPAPER_A4);
  EXPECT_GT(extended.duplex, 0);
}

TEST_F(Printers, ANewQueueShowsAfterUpdatePrinters) {
  ASSERT_EQ(Spool(PW_GET_NO_PRINTERS), 4);
  // No ASSERT stands between adding BetaLate and the lpadmin call that removes it, so the queue is
  // removed even when an expectation fails and later tests still see four queues.
  ASSERT_EQ(CupsEnvironment::Run("lpadmin -p BetaLate -E -v file:///dev/null"), 0);
  int32_t before = Spool(PW_GET_NO_PRINTERS);
  Spool(PW_UPDATE_PRINTERS);
  int32_t after = Spool(PW_GET_NO_PRINTERS);
  PrinterInfo late = Named("BetaLate");
  int32_t found = Spool(PW_GET_PRINTER_INFO, &late);
  CupsEnvironment::Run("lpadmin -x BetaLate");
  EXPECT_EQ(before, 4) << "the list is kept until UPDATE_PRINTERS";
  EXPECT_EQ(after, 5);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(late.no_of_printers, 3) << "in the enumeration's order after the default";
}

TEST_F(Printers, FindsAPrinterByItsBlankPaddedName) {
  // The exact name and its lower-case spelling are each looked up blank-padded; both resolve to
  // printer 2 and report the name as listed.
  for (const std::string& name : {std::string(vnttest::kRawQueue), std::string("alpharaw")}) {
    PrinterInfo info{};
    memset(info.device, ' ', sizeof info.device);
    memcpy(info.device, name.data(), name.size());
    ASSERT_EQ(Spool(PW_GET_PRINTER_INFO, &info), 1) << name;
    EXPECT_EQ(info.no_of_printers, 2);
    EXPECT_EQ(Text(info.device), vnttest::kRawQueue);
  }
  // The long names are found by the name the list gave them.
  PrinterInfo info{};
  // Printer 4 is the second long name; looking up its listed, suffixed name must give 4 and not
  // the other queue with the same first 75 characters.
  info.no_of_printers = 4;
  ASSERT_EQ(Spool(PW_GET_PRINTER_INFO, &info), 1);
  PrinterInfo again = Named(Text(info.device));
  ASSERT_EQ(Spool(PW_GET_PRINTER_INFO, &again), 1);
  EXPECT_EQ(again.no_of_printers, 4);

  PrinterInfo unknown = Named("NoSuchQueue");
  // An unknown name gives PW_BAD_ARGUMENT here, while the media and status queries give
  // PW_PRINTER_NOT_FOUND.
  EXPECT_EQ(Spool(PW_GET_PRINTER_INFO, &unknown), PW_BAD_ARGUMENT);
}

TEST_F(Printers, ReportsTheMediaOfTheFiftySizeQueue) {
  PrinterMedia media{};
  memcpy(media.device, "VntOffice", 9);
  ASSERT_EQ(Spool(PW_GET_PRINTER_MEDIA, &media), 1);
  EXPECT_EQ(media.paper_count, 50);
  for (int i = 0; i < 41; ++i) EXPECT_NE(media.papers[i], 0) << i;
  EXPECT_EQ(media.papers[6], win::DMPAPER_A4) << "in the order of the PPD";
  EXPECT_GE(media.source_count, 5);
  EXPECT_NE(media.sources[0], 0);
  EXPECT_EQ(media.device[79], ' ');

  PrinterMedia unknown{};
  memcpy(unknown.device, "Nope", 4);
  EXPECT_EQ(Spool(PW_GET_PRINTER_MEDIA, &unknown), PW_PRINTER_NOT_FOUND);
}

TEST_F(Printers, StatusIsIdleThenPausedAfterDisable) {
  PrinterInfo info = Named(vnttest::kRawQueue);
  EXPECT_EQ(Spool(PW_GET_PRINTER_STATUS, &info), 0);
  ASSERT_EQ(CupsEnvironment::Run("cupsdisable AlphaRaw"), 0);
  info = Named(vnttest::kRawQueue);
  int32_t status = Spool(PW_GET_PRINTER_STATUS, &info);
  // The queue is enabled again before the checks, so a failed expectation does not leave it paused
  // for other tests.
  CupsEnvironment::Run("cupsenable AlphaRaw");
  EXPECT_GT(status, 0);
  EXPECT_TRUE(status & 0x1) << "PRINTER_STATUS_PAUSED, status " << status;

  PrinterInfo unknown = Named("Nope");
  EXPECT_EQ(Spool(PW_GET_PRINTER_STATUS, &unknown), PW_PRINTER_NOT_FOUND);
}

TEST_F(Printers, SetPrinterExThenCurrentInfoExRoundTrip) {
  PrinterInfo choice = OfficeChoice();
  ASSERT_EQ(Spool(PW_SET_PRINTER_EX, &choice), 1);
  EXPECT_EQ(choice.curr_copies, 3);
  PrinterInfo current{};
  ASSERT_EQ(Spool(PW_GET_CURRENT_INFO_EX, &current), 1);
  ExpectOfficeChoice(current);

  // Copies below 2 keep the driver's copies and report them.
  PrinterInfo keep = Named(vnttest::kOfficeQueue);
  keep.copies = 1;
  keep.curr_copies = 7;
  ASSERT_EQ(Spool(PW_SET_PRINTER, &keep), 1);
  EXPECT_EQ(keep.curr_copies, 1);
}

TEST_F(Printers, CapabilitiesComeFromTheCurrentPrintersDeviceContext) {
  // Both bytes start as 'x': the first must become '1' and the second must stay 'x', so exactly
  // one byte is written.
  char answer[2] = {'x', 'x'};
  ASSERT_EQ(Spool(PW_GET_CAPABILITIES, answer), 1);
  EXPECT_EQ(answer[0], '1');
  EXPECT_EQ(answer[1], 'x');
}

TEST_F(Printers, NamesOnlyListsNamesWithoutReadingSettings) {
  // Set after SetUp, yet it applies, because the list is only rebuilt by the next query.
  BoolValues()["WINPRINT_NAMES_ONLY"] = true;
  ASSERT_EQ(Spool(PW_GET_NO_PRINTERS), 4);
  PrinterInfo info{};
  info.no_of_printers = 1;
  ASSERT_EQ(Spool(PW_GET_PRINTER_INFO_EX, &info), 1);
  EXPECT_EQ(Text(info.device), vnttest::kOfficeQueue);
  EXPECT_EQ(Text(info.driver), "");
  EXPECT_EQ(info.curr_papersize, 0);
  // SET_PRINTER still reads the printer's settings.
  PrinterInfo choice = OfficeChoice();
  ASSERT_EQ(Spool(PW_SET_PRINTER_EX, &choice), 1);
  // A5 comes back, so choosing a printer reads its settings even when the list did not.
  EXPECT_EQ(choice.curr_papersize, win::DMPAPER_A5);
}

TEST_F(Printers, CurrentInfoWithoutSettingsIsTheDefaultPrinter) {
  PrinterInfo current{};
  ASSERT_EQ(Spool(PW_GET_CURRENT_INFO, &current), 1);
  EXPECT_EQ(Text(current.device), vnttest::kOfficeQueue);
  EXPECT_EQ(current.is_default, 1);
}

// Runs each blob test with the char set variable at 0 and at 65002; the device-mode part is laid
// out differently for the two, as the offsets in the malformed cases show.
class SettingsBlob : public Printers, public ::testing::WithParamInterface<int32_t> {};

TEST_P(SettingsBlob, GetSwitchSetRestoresThePrinterAndItsSettings) {
  *s_charSet = GetParam();
  PrinterInfo choice = OfficeChoice();
  ASSERT_EQ(Spool(PW_SET_PRINTER_EX, &choice), 1);
  int32_t size = Spool(PW_GET_SETTINGS_SIZE);
  // More than the 8 header bytes: 4 magic bytes and two 16-bit lengths.
  ASSERT_GT(size, 8);
  std::vector<uint8_t> blob(static_cast<size_t>(size) + 16, 0xEE);
  // One byte short of the reported size is refused; the exact size returns that size.
  EXPECT_EQ(Spool(PW_GET_SETTINGS, blob.data(), size - 1), PW_BUFFER_TOO_SMALL);
  ASSERT_EQ(Spool(PW_GET_SETTINGS, blob.data(), size), size);
  blob.resize(static_cast<size_t>(size));
  EXPECT_EQ(std::string(blob.begin(), blob.begin() + 4), "WPRT");

  // The office queue's entry moves on to other settings, then another
  // printer becomes current: what comes back below comes from the blob.
  PrinterInfo portrait = OfficeChoice();
  portrait.curr_orientation = win::DMORIENT_PORTRAIT;
  portrait.curr_copies = 2;
  portrait.curr_papersize = win::DMPAPER_A4;
  portrait.curr_duplex = win::DMDUP_SIMPLEX;
  ASSERT_EQ(Spool(PW_SET_PRINTER_EX, &portrait), 1);
  PrinterInfo other = Named(vnttest::kRawQueue);
  ASSERT_EQ(Spool(PW_SET_PRINTER, &other), 1);
  PrinterInfo current{};
  ASSERT_EQ(Spool(PW_GET_CURRENT_INFO_EX, &current), 1);
  ASSERT_EQ(Text(current.device), vnttest::kRawQueue);

  // The blob makes the office queue current again and restores landscape, 3 copies, A5 and
  // long-edge duplex.
  ASSERT_EQ(Spool(PW_SET_SETTINGS, blob.data(), size), 1);
  current = {};
  ASSERT_EQ(Spool(PW_GET_CURRENT_INFO_EX, &current), 1);
  ExpectOfficeChoice(current);
}

TEST_P(SettingsBlob, MalformedBlobsAreRefusedAndChangeNothing) {
  *s_charSet = GetParam();
  PrinterInfo choice = OfficeChoice();
  ASSERT_EQ(Spool(PW_SET_PRINTER_EX, &choice), 1);
  int32_t size = Spool(PW_GET_SETTINGS_SIZE);
  std::vector<uint8_t> good(static_cast<size_t>(size));
  ASSERT_EQ(Spool(PW_GET_SETTINGS, good.data(), size), size);
  PrinterInfo other = Named(vnttest::kRawQueue);
  ASSERT_EQ(Spool(PW_SET_PRINTER, &other), 1);

  // n1 is the little-endian 16-bit length of the DEVNAMES part, stored right after the 4-byte
  // magic.
  const size_t n1 = static_cast<size_t>(good[4] | good[5] << 8);
  const size_t mode = 8 + n1;  // start of the device-mode part
  // Writes v as little-endian 16 bits, so -2 is stored as 0xFFFE and -1 as 0xFFFF.
  auto put16 = [](std::vector<uint8_t>& b, size_t at, int v) {
    b[at] = static_cast<uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> spoil;
    int32_t length = -1;  // -1: the blob's size
  };
  // Each case spoils one field of a copy of the good blob. 6 + 2 is wDeviceOffset, the second WORD
  // of the DEVNAMES header, and 6 + 8 is where its strings start. 68 and 70 are the offsets of
  // dmSize and dmDriverExtra in DEVMODEW (after a 64-byte name); 36 and 38 are their offsets in
  // DEVMODEA.
  const Case cases[] = {
      {"magic", [](auto& b) { b[0] = 'X'; }},
      {"negative n1", [&](auto& b) { put16(b, 4, -2); }},
      {"n1 past the end", [&](auto& b) { put16(b, 4, static_cast<int>(b.size())); }},
      {"negative n2", [&](auto& b) { put16(b, 6 + n1, -1); }},
      {"n2 past the end", [&](auto& b) { put16(b, 6 + n1, static_cast<int>(b.size() - mode + 1)); }},
      {"length shorter than the blob", [](auto&) {}, size - 1},
      {"negative length", [](auto&) {}, -5},
      {"device offset outside", [&](auto& b) { put16(b, 6 + 2, 0x7000); }},
      {"names without terminator", [&](auto& b) { std::memset(b.data() + 6 + 8, 'A', n1 - 8); }},
      {"driver extra past the part", [&](auto& b) { put16(b, mode + (GetParam() == 65002 ? 70 : 38), 500); }},
      {"dmSize too large", [&](auto& b) { put16(b, mode + (GetParam() == 65002 ? 68 : 36), 4000); }},
      {"device mode cut short", [&](auto& b) {
         // n2 and the blob agree on 100 bytes, so the refusal can only come from the device mode
         // being shorter than its structure.
         put16(b, 6 + n1, 100);
         b.resize(mode + 100);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> blob = good;
    c.spoil(blob);
    int32_t length = c.length == -1 ? static_cast<int32_t>(blob.size()) : c.length;
    EXPECT_EQ(Spool(PW_SET_SETTINGS, blob.data(), length), PW_BAD_ARGUMENT) << c.what;
  }
  EXPECT_EQ(Spool(PW_SET_SETTINGS, nullptr, size), PW_BAD_ARGUMENT);
  PrinterInfo current{};
  ASSERT_EQ(Spool(PW_GET_CURRENT_INFO, &current), 1);
  // After every refusal the raw queue is still current, so no malformed blob changed the printer.
  EXPECT_EQ(Text(current.device), vnttest::kRawQueue);
}

INSTANTIATE_TEST_SUITE_P(NarrowAndWide, SettingsBlob, ::testing::Values(0, 65002));

TEST_F(Printers, SetupExThroughTheDialogProvider) {
  uint32_t record[2] = {0, 0};  // flags, owner window
  // An owner window of 0 is refused before any dialog opens, so calls stays 0.
  EXPECT_EQ(Spool(PW_SETUP_EX, record), PW_NO_OWNER_WINDOW);
  EXPECT_EQ(_dialogs->calls, 0);

  record[1] = 0x1234;
  // With an owner but an empty script the dialog cancels; it was opened with selection, page
  // numbers and current page turned off.
  EXPECT_EQ(Spool(PW_SETUP_EX, record), PW_CANCELLED);
  EXPECT_EQ(_dialogs->calls, 1);
  EXPECT_EQ(_dialogs->lastFlags & (win::PD_NOSELECTION | win::PD_NOPAGENUMS | win::PD_NOCURRENTPAGE),
            win::PD_NOSELECTION | win::PD_NOPAGENUMS | win::PD_NOCURRENTPAGE);

  _dialogs->choose = u"AlphaRaw";
  EXPECT_EQ(Spool(PW_SETUP_EX, record), 1);
  PrinterInfo current{};
  ASSERT_EQ(Spool(PW_GET_CURRENT_INFO, &current), 1);
  EXPECT_EQ(Text(current.device), vnttest::kRawQueue);
  EXPECT_EQ(current.curr_copies, 2) << "the dialog's copies";

  // SETUP_OLD and SETUP choose through the same provider.
  _dialogs->choose = u"VntOffice";
  EXPECT_EQ(Spool(PW_SETUP_OLD, record), 1);
  current = {};
  ASSERT_EQ(Spool(PW_GET_CURRENT_INFO, &current), 1);
  EXPECT_EQ(Text(current.device), vnttest::kOfficeQueue);
  EXPECT_EQ(Spool(PW_SETUP_EX, nullptr), PW_BAD_ARGUMENT);
}

TEST_F(Printers, DialogsWithoutAProviderFail) {
  // SetUp installed a provider; without one, both setup calls report a cancel.
  win::rurSetPrintDialogProvider(nullptr);
  uint32_t record[2] = {0, 0x1234};
  EXPECT_EQ(Spool(PW_SETUP_EX, record), PW_CANCELLED);
  EXPECT_EQ(Spool(PW_SETUP_OLD, record), PW_CANCELLED);
}

}  // namespace
