// The spooler helpers for the GDI, dialog and job layers, against the
// private cupsd of winspool_test.cpp.
#include "platform/spooler/printersettings.h"

#include <gtest/gtest.h>

#include "cupsenv.h"
#include "platform/codepage.h"
#include "platform/spooler/winspool.h"

namespace {

using namespace win;
using vnttest::CupsEnvironment;

// Every test needs the private cupsd started by the global CupsEnvironment; SetUp stops a test
// early when it is not ready.
class SpoolerHelpers : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(CupsEnvironment::Ready()); }
};

TEST_F(SpoolerHelpers, PageFromDefaultsAndFromSettings) {
  SpoolerPage page;
  // A null DEVMODE resolves the page from the printer's own defaults; sizes are in hundredths of a
  // millimetre, so A4's 210 x 297 mm gives 21000 x 29700.
  ASSERT_TRUE(rurResolvePrinterPage(u"VntOffice", nullptr, page));
  EXPECT_EQ(page.paperWidth, 21000);
  EXPECT_EQ(page.paperLength, 29700);
  EXPECT_EQ(page.marginLeft, 423);  // the test PPD's 12-point edges
  // 12 points is 12/72 in = 4.233 mm, which is 423 hundredths of a millimetre on each of the four
  // edges.
  EXPECT_EQ(page.marginTop, 423);
  EXPECT_EQ(page.marginRight, 423);
  EXPECT_EQ(page.marginBottom, 423);
  EXPECT_EQ(page.dpiX, 600);
  EXPECT_EQ(page.dpiY, 600);
  EXPECT_EQ(page.orientation, DMORIENT_PORTRAIT);

  // Zero-initialised so that every field not flagged in dmFields holds zero and only the three
  // flagged ones can be read.
  DEVMODEW dm{};
  dm.dmSize = sizeof(dm);
  dm.dmFields = DM_PAPERSIZE | DM_ORIENTATION | DM_PRINTQUALITY;
  dm.dmPaperSize = DMPAPER_LETTER;
  dm.dmOrientation = DMORIENT_LANDSCAPE;
  // DMRES_DRAFT is not a dpi value; the test expects it resolved to the printer's 300 dpi
  // resolution.
  dm.dmPrintQuality = DMRES_DRAFT;
  ASSERT_TRUE(rurResolvePrinterPage(u"VntOffice", &dm, page));
  // Letter is 8.5 x 11 in = 215.9 x 279.4 mm, giving 21590 x 27940.
  EXPECT_EQ(page.paperWidth, 21590);
  EXPECT_EQ(page.paperLength, 27940);
  EXPECT_EQ(page.dpiX, 300);
  EXPECT_EQ(page.orientation, DMORIENT_LANDSCAPE);

  // A paper the printer does not have: the printer's default paper.
  dm.dmPaperSize = 999;
  ASSERT_TRUE(rurResolvePrinterPage(u"VntOffice", &dm, page));
  // The fallback is A4 again: 21000 wide, as from the defaults.
  EXPECT_EQ(page.paperWidth, 21000);

  ASSERT_TRUE(rurResolvePrinterPage(u"AlphaRaw", nullptr, page));
  // The raw queue reports no resolution and the helper is expected to fill in 600 dpi.
  EXPECT_EQ(page.dpiX, 600) << "no resolution reported";

  // An unknown queue fails and sets the last error rather than returning an empty page.
  EXPECT_FALSE(rurResolvePrinterPage(u"NoSuchQueue", nullptr, page));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

TEST_F(SpoolerHelpers, SettingsPairOfTheDefaultAndANamedPrinter) {
  PrinterSettings settings;
  // An empty name selects the scheduler's default printer, here VntOffice.
  ASSERT_TRUE(rurGetPrinterSettings(u"", settings));
  DevNamesText names;
  ASSERT_TRUE(rurReadDevNamesW(settings.devNames, names));
  EXPECT_EQ(names.driver, u"winspool");
  EXPECT_EQ(names.device, u"VntOffice");
  // The DEVNAMES output field carries the queue's port, the capture URI of the private cupsd's job
  // directory.
  EXPECT_EQ(WideToUtf8(names.output), "capture:" + CupsEnvironment::JobsDir());
  // DN_DEFAULTPRN is set only because the empty name chose the default printer.
  EXPECT_EQ(names.isDefault, DN_DEFAULTPRN);
  EXPECT_EQ(rurFieldText(settings.devMode.dmDeviceName, CCHDEVICENAME), u"VntOffice");
  EXPECT_EQ(settings.devMode.dmPaperSize, DMPAPER_A4);

  // Lookup ignores case; the returned device name uses the queue's real spelling.
  ASSERT_TRUE(rurGetPrinterSettings(u"alpharaw", settings));
  ASSERT_TRUE(rurReadDevNamesW(settings.devNames, names));
  EXPECT_EQ(names.device, u"AlphaRaw");
  // A named printer that is not the default has the flag cleared.
  EXPECT_EQ(names.isDefault, 0);

  EXPECT_FALSE(rurGetPrinterSettings(u"NoSuchQueue", settings));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);
}

TEST_F(SpoolerHelpers, PaperAreas) {
  PaperArea area;
  ASSERT_TRUE(rurGetPaperArea(u"VntOffice", 257, area));  // the 4x6 in label
  // 4 x 6 in at 2540 hundredths of a millimetre per inch gives 10160 x 15240.
  EXPECT_EQ(area.width, 10160);
  EXPECT_EQ(area.length, 15240);
  EXPECT_EQ(area.leftMargin, 423);
  // Unlike rurResolvePrinterPage, which falls back to the default paper, an unknown paper code
  // here fails with ERROR_INVALID_PARAMETER.
  EXPECT_FALSE(rurGetPaperArea(u"VntOffice", 999, area));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
