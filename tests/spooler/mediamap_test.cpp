#include "platform/spooler/mediamap.h"

#include <gtest/gtest.h>

#include "platform/spooler/devmode.h"
#include "platform/spooler/winspool.h"

namespace {

using namespace win;
using namespace win::spool;

TEST(PaperCodes, KnownSizesWithinOneMillimetre) {
  struct Case {
    LONG width, length;  // hundredths of a mm
    SHORT code;
  } cases[] = {
      {21000, 29700, DMPAPER_A4},      {20990, 29704, DMPAPER_A4},   {21590, 27940, DMPAPER_LETTER},
      {27940, 43180, DMPAPER_TABLOID}, {10477, 24130, DMPAPER_ENV_10}, {17600, 25000, DMPAPER_ENV_B5},
      {25700, 36400, DMPAPER_B4},      {21500, 27500, DMPAPER_QUARTO},
      {21200, 29700, 0},  // 2 mm off
      {27940, 21590, 0},  // landscape sizes are not matched
      {10160, 15240, 0},  // 4x6 in
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PaperCodeForSize(c.width, c.length), c.code) << c.width << "x" << c.length;
  }
}

TEST(PaperCodes, UnknownAndRepeatedSizesNumberedFrom256InOrder) {
  std::vector<SizeInHundredths> sizes = {
      {10160, 15240},  // 4x6: unknown
      {21000, 29700},  // A4
      {12700, 17780},  // 5x7: unknown
      {21000, 29700},  // A4 again (a second name for the size)
      {21590, 27940},  // Letter
  };
  std::vector<SHORT> expected = {256, DMPAPER_A4, 257, 258, DMPAPER_LETTER};
  EXPECT_EQ(AssignPaperCodes(sizes), expected);
  EXPECT_EQ(AssignPaperCodes(sizes), expected) << "the same list numbers the same";
}

TEST(BinCodes, KnownSourcesAndOthersFrom256) {
  std::vector<std::string> sources = {"auto", "tray-1", "top", "manual", "by-pass-tray", "bottom",
                                      "tray-2", "large-capacity", "envelope", "middle"};
  std::vector<SHORT> expected = {DMBIN_AUTO,   256,          DMBIN_UPPER,         DMBIN_MANUAL,
                                 257,          DMBIN_LOWER,  258,                 DMBIN_LARGECAPACITY,
                                 DMBIN_ENVELOPE, DMBIN_MIDDLE};
  EXPECT_EQ(AssignBinCodes(sources), expected);
}

TEST(PrinterStatus, StateAndReasons) {
  struct Case {
    int state;
    std::vector<std::string> reasons;
    DWORD status;
  } cases[] = {
      {3, {"none"}, 0},
      {3, {}, 0},
      {4, {"none"}, PRINTER_STATUS_PRINTING},
      {5, {"paused"}, PRINTER_STATUS_PAUSED},
      {3, {"media-empty-error", "toner-low-warning"}, PRINTER_STATUS_PAPER_OUT | PRINTER_STATUS_TONER_LOW},
      {3, {"media-jam"}, PRINTER_STATUS_PAPER_JAM},
      {3, {"door-open-error"}, PRINTER_STATUS_DOOR_OPEN},
      {3, {"offline-report"}, PRINTER_STATUS_OFFLINE},
      {3, {"toner-low-report"}, 0},
      {3, {"cups-missing-filter-error"}, PRINTER_STATUS_ERROR},
      {3, {"cups-missing-filter-warning"}, 0},
      {5, {"paused", "marker-supply-empty-error"}, PRINTER_STATUS_PAUSED | PRINTER_STATUS_NO_TONER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrinterStatusFromIpp(c.state, c.reasons), c.status)
        << c.state << " " << (c.reasons.empty() ? "" : c.reasons.front());
  }
}

TEST(PortFromDeviceUri, PasswordsNeverShown) {
  struct Case {
    const char* uri;
    const char* port;
  } cases[] = {
      {"ipp://printer.example/ipp/print", "ipp://printer.example/ipp/print"},
      {"smb://user:secret@server/queue", "smb://user@server/queue"},
      {"smb://WORK;user:p%40ss@server/q", "smb://WORK;user@server/q"},
      {"socket://10.0.0.5:9100", "socket://10.0.0.5:9100"},
      {"ipp://user@host:631/printers/x", "ipp://user@host:631/printers/x"},
      {"capture:/tmp/jobs", "capture:/tmp/jobs"},
      {"usb://Maker/Model?serial=1", "usb://Maker/Model?serial=1"},
  };
  for (const Case& c : cases) EXPECT_EQ(PortFromDeviceUri(c.uri), c.port) << c.uri;
}

}  // namespace
