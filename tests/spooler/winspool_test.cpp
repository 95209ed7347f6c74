// The spooler layer against a private cupsd with the test queues of
// scripts/testenv/cupsd.sh.
#include "platform/spooler/winspool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cupsenv.h"
#include "platform/codepage.h"
#include "platform/spooler/printerkeys.h"

namespace {

using namespace win;
using vnttest::CupsEnvironment;
using vnttest::kLongQueueA;
using vnttest::kLongQueueB;
using vnttest::kOfficeQueue;
using vnttest::kRawQueue;

// Every test needs the private cupsd started by the global CupsEnvironment; SetUp stops a test
// early when it is not ready.
class Spooler : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CupsEnvironment::Ready()); }
};

// EnumPrinters in two calls, as callers do: the size, then the records.
template <typename Info, typename Fn>
std::vector<Info> Enumerate(Fn enumPrinters, DWORD flags, DWORD level, std::vector<BYTE>& storage) {
  DWORD needed = 0, count = 0;
  // The probe must fail with ERROR_INSUFFICIENT_BUFFER and report a non-zero size.
  EXPECT_FALSE(enumPrinters(flags, nullptr, level, nullptr, 0, &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_GT(needed, 0u);
  // The buffer is pre-filled with a fixed byte pattern, so nothing counts as written unless the
  // second call wrote it.
  storage.assign(needed, 0xEE);
  EXPECT_TRUE(enumPrinters(flags, nullptr, level, storage.data(), needed, &needed, &count))
      << GetLastError();
  auto* first = reinterpret_cast<Info*>(storage.data());
  // Copies only the fixed-size records; their string pointers still point into storage, which is
  // why the caller owns storage and must keep it alive while the records are used.
  return std::vector<Info>(first, first + count);
}

// The port name every test queue reports, built from the private cupsd's job directory.
std::string Jobs() { return "capture:" + CupsEnvironment::JobsDir(); }

TEST_F(Spooler, EnumeratesEveryQueueDefaultFirstInBothForms) {
  std::vector<BYTE> storage;
  // Level 5 wide records for local and connected printers together.
  auto wide = Enumerate<PRINTER_INFO_5W>(EnumPrintersW, PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS,
                                         5, storage);
  ASSERT_EQ(wide.size(), 4u);
  std::vector<std::string> names;
  for (const auto& info : wide) {
    names.push_back(WideToUtf8(info.pPrinterName));
    // All four queues share the capture port.
    EXPECT_EQ(WideToUtf8(info.pPortName), Jobs());
  }
  // CUPS lists by name; the default moves to the front.
  EXPECT_EQ(names, (std::vector<std::string>{kOfficeQueue, kRawQueue, kLongQueueA, kLongQueueB}));
  EXPECT_TRUE(wide[0].Attributes & PRINTER_ATTRIBUTE_DEFAULT);
  EXPECT_FALSE(wide[1].Attributes & PRINTER_ATTRIBUTE_DEFAULT);

  std::vector<BYTE> storage4;
  auto ansi = Enumerate<PRINTER_INFO_4A>(EnumPrintersA, PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS,
                                         4, storage4);
  ASSERT_EQ(ansi.size(), 4u);
  for (size_t i = 0; i < ansi.size(); ++i) {
    // The ANSI listing must give the same names in the same order as the wide listing.
    EXPECT_EQ(ansi[i].pPrinterName, names[i]);
    // No server name is reported for any queue, since all are local.
    EXPECT_EQ(ansi[i].pServerName, nullptr);
  }
  // Every text lies inside the caller's buffer.
  for (const auto& info : ansi) {
    auto* p = reinterpret_cast<BYTE*>(info.pPrinterName);
    EXPECT_TRUE(p >= storage4.data() && p < storage4.data() + storage4.size());
  }

  std::vector<BYTE> storageDefault;
  // PRINTER_ENUM_DEFAULT narrows the listing to a single record, the default queue.
  auto only = Enumerate<PRINTER_INFO_4W>(EnumPrintersW, PRINTER_ENUM_DEFAULT, 4, storageDefault);
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(WideToUtf8(only[0].pPrinterName), kOfficeQueue);
}

TEST_F(Spooler, LevelTwoCarriesDriverPortStatusAndDevMode) {
  std::vector<BYTE> storage;
  auto infos = Enumerate<PRINTER_INFO_2A>(EnumPrintersA, PRINTER_ENUM_LOCAL, 2, storage);
  ASSERT_EQ(infos.size(), 4u);
  EXPECT_STREQ(infos[0].pPrinterName, kOfficeQueue);
  EXPECT_STREQ(infos[0].pDriverName, "Vnt Office 600");
  EXPECT_STREQ(infos[0].pComment, "Office printer");
  EXPECT_STREQ(infos[0].pLocation, "Test room");
  // EXPECT_EQ against a std::string compares text, not pointers.
  EXPECT_EQ(infos[0].pPortName, Jobs());
  // Status 0 means the queue is idle with no error flags.
  EXPECT_EQ(infos[0].Status, 0u);
  ASSERT_NE(infos[0].pDevMode, nullptr);
  // The embedded DEVMODE is the ANSI form, sized as DEVMODEA, because the call was EnumPrintersA.
  EXPECT_EQ(infos[0].pDevMode->dmSize, sizeof(DEVMODEA));
  EXPECT_EQ(infos[0].pDevMode->dmPaperSize, DMPAPER_A4);
  EXPECT_STREQ(infos[1].pPrinterName, kRawQueue);
  EXPECT_STREQ(infos[1].pDriverName, "Local Raw Printer");
  // The raw queue has no driver of its own and is marked raw-only.
  EXPECT_TRUE(infos[1].Attributes & PRINTER_ATTRIBUTE_RAW_ONLY);
}

TEST_F(Spooler, RefusesBadArguments) {
  DWORD needed = 0, count = 0;
  BYTE buffer[64];
  // Level 3 is rejected even with a buffer supplied.
  EXPECT_FALSE(EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 3, buffer, sizeof(buffer), &needed, &count));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_LEVEL);

  // Preset to a non-zero value so the test can see the failed open clear it to 0.
  HANDLE32 handle = 123;
  EXPECT_FALSE(OpenPrinterA("NoSuchQueue", &handle, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
  EXPECT_EQ(handle, 0u);
  // DeviceCapabilities signals failure with -1, not 0, since 0 is a valid count.
  EXPECT_EQ(DeviceCapabilitiesA("NoSuchQueue", nullptr, DC_PAPERS, nullptr, nullptr), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);

  // This value was never returned by OpenPrinter in this test, so it must not be accepted as a
  // handle.
  EXPECT_FALSE(GetPrinterW(0x00500000u, 2, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(DocumentPropertiesW(0, 77, nullptr, nullptr, nullptr, 0), -1);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Character counts include the NUL: "VntOffice" is 9 characters, so the probe must report 10.
TEST_F(Spooler, DefaultPrinterName) {
  DWORD size = 0;
  EXPECT_FALSE(GetDefaultPrinterW(nullptr, &size));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, std::char_traits<char>::length(kOfficeQueue) + 1);
  char name[1024];
  DWORD capacity = sizeof(name);
  ASSERT_TRUE(GetDefaultPrinterA(name, &capacity));
  EXPECT_STREQ(name, kOfficeQueue);
  // On success the capacity is rewritten with the characters used, the same 10 the probe reported.
  EXPECT_EQ(capacity, size);
}

TEST_F(Spooler, OpensCaseInsensitivelyAndClosesOnce) {
  HANDLE32 handle = 0;
  // The lower-case name still opens the VntOffice queue.
  ASSERT_TRUE(OpenPrinterW(u"vntoffice", &handle, nullptr)) << GetLastError();
  EXPECT_NE(handle, 0u);
  DWORD needed = 0;
  // Level 1 size probe with a null buffer must fail and report the size.
  EXPECT_FALSE(GetPrinterDriverW(handle, nullptr, 1, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  std::vector<BYTE> buffer(needed);
  ASSERT_TRUE(GetPrinterDriverW(handle, nullptr, 1, buffer.data(), needed, &needed));
  EXPECT_EQ(WideToUtf8(reinterpret_cast<DRIVER_INFO_1W*>(buffer.data())->pName), "Vnt Office 600");
  EXPECT_TRUE(ClosePrinter(handle));
  // The first close removes the handle, so the second one must fail with ERROR_INVALID_HANDLE.
  EXPECT_FALSE(ClosePrinter(handle));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// The paper list of the 50-size queue: codes in the queue's order, the
// sizes Windows does not know numbered from 256.
TEST_F(Spooler, FiftySizeMediaListWithStableNumbering) {
  // Entry 45, the first with no Windows code, is numbered 256, and later ones continue upward.
  const std::vector<WORD> expected = {
      DMPAPER_LETTER, DMPAPER_LEGAL, DMPAPER_EXECUTIVE, DMPAPER_TABLOID, DMPAPER_STATEMENT,
      DMPAPER_A3, DMPAPER_A4, DMPAPER_A5, DMPAPER_A6, DMPAPER_A2, DMPAPER_B4, DMPAPER_B5,
      DMPAPER_ISO_B4, DMPAPER_ENV_B5, DMPAPER_FOLIO, DMPAPER_QUARTO, DMPAPER_10X14, DMPAPER_ENV_10,
      DMPAPER_ENV_9, DMPAPER_ENV_11, DMPAPER_ENV_12, DMPAPER_ENV_14, DMPAPER_ENV_DL, DMPAPER_ENV_C5,
      DMPAPER_ENV_C4, DMPAPER_ENV_C6, DMPAPER_ENV_C3, DMPAPER_ENV_C65, DMPAPER_ENV_ITALY,
      DMPAPER_ENV_MONARCH, DMPAPER_ENV_PERSONAL, DMPAPER_JAPANESE_POSTCARD,
      DMPAPER_FANFOLD_STD_GERMAN, DMPAPER_9X11, DMPAPER_10X11, DMPAPER_ENV_INVITE,
      DMPAPER_LETTER_EXTRA, DMPAPER_LEGAL_EXTRA, DMPAPER_A4_EXTRA, DMPAPER_A4_PLUS,
      DMPAPER_A3_EXTRA, DMPAPER_A5_EXTRA, DMPAPER_B6_JIS, DMPAPER_JENV_KAKU2, DMPAPER_JENV_CHOU3,
      256, 257, 258, 259, 260};
  ASSERT_EQ(expected.size(), 50u);
  // Two rounds check that the same papers get the same numbers on repeated queries.
  for (int round = 0; round < 2; ++round) {
    int n = DeviceCapabilitiesW(u"VntOffice", nullptr, DC_PAPERS, nullptr, nullptr);
    ASSERT_EQ(n, 50);
    std::vector<WORD> papers(n);
    // The paper list is WORDs; the cast only matches the API's declared parameter type.
    ASSERT_EQ(DeviceCapabilitiesW(u"VntOffice", nullptr, DC_PAPERS,
                                  reinterpret_cast<LPWSTR>(papers.data()), nullptr), 50);
    EXPECT_EQ(papers, expected) << "round " << round;
  }
  // DC_PAPERSIZE fills one POINTL per paper, in tenths of a millimetre.
  std::vector<POINTL> sizes(50);
  ASSERT_EQ(DeviceCapabilitiesA("VntOffice", nullptr, DC_PAPERSIZE, reinterpret_cast<LPSTR>(sizes.data()),
                                nullptr), 50);
  EXPECT_EQ(sizes[6].x, 2100);  // A4 in tenths of a millimetre
  EXPECT_EQ(sizes[6].y, 2970);
  // 15 x 11 in is 381 x 279.4 mm, which is 3810 x 2794 tenths.
  EXPECT_EQ(sizes[45].x, 3810);  // 15x11 in, landscape-shaped: no Windows code
  EXPECT_EQ(sizes[45].y, 2794);
  // Each paper name takes a fixed slot of DC_PAPERNAME_LENGTH chars, so A4, at index 6, starts at
  // 6 * DC_PAPERNAME_LENGTH.
  std::vector<char> names(50 * DC_PAPERNAME_LENGTH);
  ASSERT_EQ(DeviceCapabilitiesA("VntOffice", nullptr, DC_PAPERNAMES, names.data(), nullptr), 50);
  EXPECT_STREQ(&names[6 * DC_PAPERNAME_LENGTH], "A4");
}

TEST_F(Spooler, CapabilitiesOfTheTestPrinterAndTheRawQueue) {
  // Each row gives the count DeviceCapabilitiesW returns with a null output buffer, for the office
  // queue and the raw queue.
  struct Case {
    WORD capability;
    int office;
    int raw;
  } cases[] = {
      {DC_DUPLEX, 1, 0},        {DC_COLORDEVICE, 1, 0}, {DC_COLLATE, 1, 1},
      {DC_ORIENTATION, 90, 90}, {DC_BINS, 5, 0},        {DC_ENUMRESOLUTIONS, 3, 1},
      {DC_SIZE, 220, 220},      {DC_EXTRA, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeviceCapabilitiesW(u"VntOffice", nullptr, c.capability, nullptr, nullptr), c.office)
        << c.capability;
    EXPECT_EQ(DeviceCapabilitiesW(u"AlphaRaw", nullptr, c.capability, nullptr, nullptr), c.raw)
        << c.capability;
  }
  // Only a lower bound is checked for the copy limit.
  EXPECT_GE(DeviceCapabilitiesW(u"VntOffice", nullptr, DC_COPIES, nullptr, nullptr), 99);

  std::vector<WORD> bins(5);
  // The office queue's fifth tray has no standard DMBIN code and gets 256, the first custom
  // number.
  DeviceCapabilitiesA("VntOffice", nullptr, DC_BINS, reinterpret_cast<LPSTR>(bins.data()), nullptr);
  EXPECT_EQ(bins, (std::vector<WORD>{DMBIN_AUTO, DMBIN_UPPER, DMBIN_LOWER, DMBIN_MANUAL, 256}));

  // DC_ENUMRESOLUTIONS writes x,y pairs of LONGs: 3 resolutions need 6 values.
  std::vector<LONG> resolutions(6);
  DeviceCapabilitiesA("VntOffice", nullptr, DC_ENUMRESOLUTIONS, reinterpret_cast<LPSTR>(resolutions.data()),
                      nullptr);
  EXPECT_EQ(resolutions, (std::vector<LONG>{300, 300, 600, 600, 1200, 1200}));
  std::vector<LONG> rawResolution(2);
  DeviceCapabilitiesA("AlphaRaw", nullptr, DC_ENUMRESOLUTIONS, reinterpret_cast<LPSTR>(rawResolution.data()),
                      nullptr);
  // The raw queue reports no resolution, so the one pair is the 600 x 600 fallback.
  EXPECT_EQ(rawResolution, (std::vector<LONG>{600, 600})) << "no resolution reported: 600 dpi";
}

TEST_F(Spooler, DevModeDefaultsAndMerge) {
  HANDLE32 handle = 0;
  ASSERT_TRUE(OpenPrinterA("VntOffice", &handle, nullptr));
  // With mode 0 the call returns the DEVMODE size: 220 bytes for the wide form, 156 for the ANSI
  // form.
  EXPECT_EQ(DocumentPropertiesW(0, handle, nullptr, nullptr, nullptr, 0), 220);
  EXPECT_EQ(DocumentPropertiesA(0, handle, nullptr, nullptr, nullptr, 0), 156);

  DEVMODEW dm;
  // DM_OUT_BUFFER alone writes the printer's defaults into dm.
  ASSERT_EQ(DocumentPropertiesW(0, handle, nullptr, &dm, nullptr, DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(rurFieldText(dm.dmDeviceName, CCHDEVICENAME), u"VntOffice");
  EXPECT_EQ(dm.dmSize, 220);
  EXPECT_EQ(dm.dmSpecVersion, DM_SPECVERSION);
  // The defaults flag every field they fill, including the form name that goes with the paper.
  const DWORD fields = DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES | DM_DEFAULTSOURCE | DM_PRINTQUALITY |
                       DM_YRESOLUTION | DM_COLOR | DM_DUPLEX | DM_COLLATE | DM_FORMNAME;
  EXPECT_EQ(dm.dmFields, fields);
  EXPECT_EQ(dm.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(dm.dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(rurFieldText(dm.dmFormName, CCHFORMNAME), u"A4");
  EXPECT_EQ(dm.dmCopies, 1);
  EXPECT_EQ(dm.dmDefaultSource, DMBIN_AUTO);
  EXPECT_EQ(dm.dmPrintQuality, 600);
  EXPECT_EQ(dm.dmYResolution, 600);
  EXPECT_EQ(dm.dmColor, DMCOLOR_COLOR);
  EXPECT_EQ(dm.dmDuplex, DMDUP_SIMPLEX);
  EXPECT_EQ(dm.dmCollate, DMCOLLATE_TRUE);

  // Supported values are taken (in place: output and input the same record).
  dm.dmOrientation = DMORIENT_LANDSCAPE;
  dm.dmPaperSize = DMPAPER_LETTER;
  dm.dmCopies = 3;
  dm.dmDefaultSource = 256;
  dm.dmPrintQuality = DMRES_HIGH;
  dm.dmDuplex = DMDUP_VERTICAL;
  dm.dmColor = DMCOLOR_MONOCHROME;
  // The same record is passed as input and output, so the merge must read each field before it is
  // overwritten.
  ASSERT_EQ(DocumentPropertiesW(0, handle, nullptr, &dm, &dm, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(dm.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_EQ(dm.dmPaperSize, DMPAPER_LETTER);
  // The form name follows the chosen paper, not the one dm carried in.
  EXPECT_EQ(rurFieldText(dm.dmFormName, CCHFORMNAME), u"Letter");
  EXPECT_EQ(dm.dmCopies, 3);
  EXPECT_EQ(dm.dmDefaultSource, 256);
  // DMRES_HIGH is expected to map to the highest resolution, 1200, in both axes.
  EXPECT_EQ(dm.dmPrintQuality, 1200);
  EXPECT_EQ(dm.dmYResolution, 1200);
  EXPECT_EQ(dm.dmDuplex, DMDUP_VERTICAL);
  EXPECT_EQ(dm.dmColor, DMCOLOR_MONOCHROME);

  // Values the printer does not have keep the defaults; fields without their
  // dmFields bit are not read.
  DEVMODEW odd = dm;
  // Orientation and copies still hold landscape and 3 but are not flagged, so they must not be
  // taken.
  odd.dmFields = DM_PAPERSIZE | DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_DUPLEX;
  odd.dmPaperSize = 999;
  odd.dmDefaultSource = 99;
  odd.dmPrintQuality = 450;
  odd.dmDuplex = 7;
  DEVMODEW out;
  // A separate output record, so every value seen in out was written by the call.
  ASSERT_EQ(DocumentPropertiesW(0, handle, nullptr, &out, &odd, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
  // Each unsupported value falls back to its own default without failing the call.
  EXPECT_EQ(out.dmPaperSize, DMPAPER_A4);
  EXPECT_EQ(out.dmDefaultSource, DMBIN_AUTO);
  EXPECT_EQ(out.dmPrintQuality, 600);
  EXPECT_EQ(out.dmDuplex, DMDUP_SIMPLEX);
  // The unflagged fields show defaults, not dm's landscape and 3 copies.
  EXPECT_EQ(out.dmOrientation, DMORIENT_PORTRAIT);
  EXPECT_EQ(out.dmCopies, 1);

  // The 8-bit form carries the same settings.
  DEVMODEA a{};
  a.dmSize = sizeof(DEVMODEA);
  a.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
  a.dmPaperSize = DMPAPER_A5;
  a.dmOrientation = DMORIENT_LANDSCAPE;
  ASSERT_EQ(DocumentPropertiesA(0, handle, nullptr, &a, &a, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
  EXPECT_EQ(a.dmSize, sizeof(DEVMODEA));
  // In the ANSI form, the device name is 8-bit text.
  EXPECT_STREQ(reinterpret_cast<char*>(a.dmDeviceName), "VntOffice");
  EXPECT_EQ(a.dmPaperSize, DMPAPER_A5);
  EXPECT_EQ(a.dmOrientation, DMORIENT_LANDSCAPE);
  EXPECT_STREQ(reinterpret_cast<char*>(a.dmFormName), "A5");

  EXPECT_TRUE(ClosePrinter(handle));
}

TEST_F(Spooler, RawQueueDevModeHasNoDuplexColourOrTray) {
  HANDLE32 handle = 0;
  ASSERT_TRUE(OpenPrinterA("AlphaRaw", &handle, nullptr));
  DEVMODEW dm;
  // dm is otherwise uninitialised; only the two flagged fields are meant to be read.
  dm.dmSize = sizeof(dm);
  dm.dmFields = DM_DUPLEX | DM_COLOR;
  dm.dmDuplex = DMDUP_VERTICAL;
  dm.dmColor = DMCOLOR_COLOR;
  ASSERT_EQ(DocumentPropertiesW(0, handle, nullptr, &dm, &dm, DM_IN_BUFFER | DM_OUT_BUFFER), IDOK);
  // The raw queue cannot duplex, print colour or choose a tray, so the output flags none of these,
  // whatever the input asked for.
  EXPECT_EQ(dm.dmFields & (DM_DUPLEX | DM_COLOR | DM_DEFAULTSOURCE), 0u);
  EXPECT_EQ(dm.dmDuplex, DMDUP_SIMPLEX);
  EXPECT_EQ(dm.dmColor, DMCOLOR_MONOCHROME);
  // The 600 dpi fallback again, as the raw queue reports no resolution.
  EXPECT_EQ(dm.dmPrintQuality, 600);
  EXPECT_TRUE(ClosePrinter(handle));
}

TEST_F(Spooler, StatusIdleThenPausedAfterCupsdisable) {
  HANDLE32 handle = 0;
  ASSERT_TRUE(OpenPrinterA(kLongQueueB, &handle, nullptr));
  // Queries level 2 anew each time, with a size probe and then the fetch.
  auto status = [&] {
    DWORD needed = 0;
    GetPrinterW(handle, 2, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    EXPECT_TRUE(GetPrinterW(handle, 2, buffer.data(), needed, &needed)) << GetLastError();
    return reinterpret_cast<PRINTER_INFO_2W*>(buffer.data())->Status;
  };
  EXPECT_EQ(status(), 0u);
  // Run returns the command's exit status; 0 means the queue was disabled.
  ASSERT_EQ(CupsEnvironment::Run(std::string("cupsdisable ") + kLongQueueB), 0);
  EXPECT_EQ(status(), PRINTER_STATUS_PAUSED) << "the handle reads the state afresh";
  ASSERT_EQ(CupsEnvironment::Run(std::string("cupsenable ") + kLongQueueB), 0);
  EXPECT_EQ(status(), 0u);
  // The queue is re-enabled before the handle is closed, so later tests see it idle.
  EXPECT_TRUE(ClosePrinter(handle));
}

// A queue that gains papers between the count and the fill, after the
// capability cache has expired: the fill still writes no more than counted.
TEST_F(Spooler, CapabilitiesFillNeverExceedsTheCountOfThisThread) {
  const std::string uri = "capture:" + CupsEnvironment::JobsDir();
  // The queue is added with a device URI only, so it starts with fewer than 50 papers.
  ASSERT_EQ(CupsEnvironment::Run("lpadmin -p VntGrowing -E -v " + uri), 0);
  const int count = DeviceCapabilitiesW(u"VntGrowing", nullptr, DC_PAPERS, nullptr, nullptr);
  ASSERT_GT(count, 0);
  ASSERT_LT(count, 50);
  const char* source = std::getenv("VNT_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  // Attaches the 50-size test PPD, so the queue now has more papers than the count just taken.
  ASSERT_EQ(CupsEnvironment::Run("lpadmin -p VntGrowing -P " + std::string(source) + "/scripts/testenv/vnt-office.ppd"),
            0);
  std::this_thread::sleep_for(std::chrono::milliseconds(3300));  // past the cache's lifetime

  // Room for 64 extra entries, all pre-set to a marker, so any write past the count is visible.
  std::vector<WORD> papers(count + 64, 0xBEEF);
  EXPECT_EQ(DeviceCapabilitiesW(u"VntGrowing", nullptr, DC_PAPERS, reinterpret_cast<LPWSTR>(papers.data()), nullptr),
            count);
  // Every slot past the earlier count must still hold the marker.
  for (size_t i = count; i < papers.size(); ++i) ASSERT_EQ(papers[i], 0xBEEF) << i;
  // A new count sees the printer as it is now.
  EXPECT_EQ(DeviceCapabilitiesW(u"VntGrowing", nullptr, DC_PAPERS, nullptr, nullptr), 50);
  // Removes the temporary queue so other tests still see exactly four.
  EXPECT_EQ(CupsEnvironment::Run("lpadmin -x VntGrowing"), 0);
}

TEST_F(Spooler, LongQueueNamesStayWholeAndDistinct) {
  for (const char* name : {kLongQueueA, kLongQueueB}) {
    HANDLE32 handle = 0;
    ASSERT_TRUE(OpenPrinterA(name, &handle, nullptr)) << name;
    DWORD needed = 0;
    GetPrinterA(handle, 4, nullptr, 0, &needed);
    std::vector<BYTE> buffer(needed);
    ASSERT_TRUE(GetPrinterA(handle, 4, buffer.data(), needed, &needed));
    EXPECT_STREQ(reinterpret_cast<PRINTER_INFO_4A*>(buffer.data())->pPrinterName, name);
    DEVMODEA dm;
    ASSERT_EQ(DocumentPropertiesA(0, handle, nullptr, &dm, nullptr, DM_OUT_BUFFER), IDOK);
    // The DEVMODE device name holds 31 characters and a NUL, since CCHDEVICENAME is 32, so long
    // names are cut there.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(dm.dmDeviceName)), std::string(name, 31));
    EXPECT_TRUE(ClosePrinter(handle));
  }
  // The 79-character prefix the two share names neither.
  HANDLE32 handle = 0;
  // Only a full name opens a queue; a shared 79-character prefix must not match either one.
  EXPECT_FALSE(OpenPrinterA(std::string(kLongQueueA, 79).c_str(), &handle, nullptr));
}

TEST_F(Spooler, PrinterKeysViewFromCups) {
  std::vector<std::u16string> printers;
  // One key per queue, default first.
  ASSERT_TRUE(rurEnumPrinterKeys(printers));
  ASSERT_EQ(printers.size(), 4u);
  EXPECT_EQ(printers[0], u"VntOffice");

  std::vector<PrinterKeyValue> values;
  // The lookup ignores case, as with OpenPrinter.
  ASSERT_TRUE(rurReadDsSpoolerKey(u"vntoffice", values));
  auto find = [&](std::u16string_view name) -> const PrinterKeyValue* {
    for (const auto& v : values) {
      if (v.name == name) return &v;
    }
    return nullptr;
  };
  const PrinterKeyValue* port = find(u"portName");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(port->type, PrinterKeyValue::kMultiString);
  // A multi-string ends with an extra NUL after its last entry, here the only entry.
  EXPECT_EQ(WideToUtf8(port->data), Jobs() + std::string(1, '\0'));
  ASSERT_NE(find(u"driverName"), nullptr);
  EXPECT_EQ(WideToUtf8(find(u"driverName")->data), "Vnt Office 600");
  // Values that do not apply are left out, not returned empty.
  EXPECT_EQ(find(u"printShareName"), nullptr) << "the test queues are not shared";

  EXPECT_FALSE(rurReadDsSpoolerKey(u"NoSuchQueue", values));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The same view as paths below HKEY_LOCAL_MACHINE, as the registry meets it.
TEST_F(Spooler, PrinterKeysByRegistryPath) {
  const std::u16string printers = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Printers";
  struct Case {
    std::u16string path;
    bool inView;
  } paths[] = {
      {printers, true},
      {u"software\\microsoft\\windows nt\\currentversion\\print\\printers\\", true},
      {printers + u"\\VntOffice\\DsSpooler", true},
      {u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Providers", true},
      {printers + u"Extra", false},
      {u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Print", false},
      {u"Software\\Kestova", false},
  };
  for (const Case& c : paths) EXPECT_EQ(rurIsPrinterKeyPath(c.path), c.inView) << WideToUtf8(c.path);

  PrinterKey key;
  ASSERT_TRUE(rurReadPrinterKey(printers, key));
  EXPECT_EQ(key.subkeys.size(), 4u);
  // The subkey name is matched without regard to case.
  ASSERT_TRUE(rurReadPrinterKey(printers + u"\\vntoffice", key));
  EXPECT_EQ(key.subkeys, std::vector<std::u16string>{u"DsSpooler"});
  ASSERT_EQ(key.values.size(), 3u);
  // values[1] is the port, set to the same capture URI the spooler reports.
  EXPECT_EQ(key.values[1].name, u"Port");
  EXPECT_EQ(WideToUtf8(key.values[1].data), Jobs());
  // The DsSpooler key gives the same values as rurReadDsSpoolerKey, e.g. portName.
  ASSERT_TRUE(rurReadPrinterKey(printers + u"\\VntOffice\\dsspooler\\", key));
  EXPECT_EQ(key.values[1].name, u"portName");
  ASSERT_TRUE(rurReadPrinterKey(u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Providers", key));
  // Providers is in the view but holds no subkeys or values.
  EXPECT_TRUE(key.subkeys.empty() && key.values.empty());

  for (const std::u16string& missing : {printers + u"\\NoSuchQueue", printers + u"\\VntOffice\\Other",
                                        printers + u"\\VntOffice\\DsSpooler\\Deeper"}) {
    // Unknown queues, unknown subkeys and any level below DsSpooler all fail with
    // ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(rurReadPrinterKey(missing, key)) << WideToUtf8(missing);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  }
}

}  // namespace

// Started without options, the environment makes VntOffice the default queue, as the listing tests
// expect.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new CupsEnvironment());
  return RUN_ALL_TESTS();
}
