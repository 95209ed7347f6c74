// Device-context geometry from paper, orientation, resolution and margins,
// and how printer names reach the spooler layer's resolver.
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/winerror.h"

using namespace win;

namespace {

// 6.35 mm, a quarter inch: 150 device pixels at 600 dpi and 75 at 300.
constexpr int32_t kQuarterInch = 635;  // hundredths of a millimetre

// Paper size and margins are in hundredths of a millimetre; a dpi of 0 leaves the resolution to
// CreatePrinterDC, which the first row expects to be 600.
struct GeometryCase {
  const char* name;
  int32_t width, length;
  int32_t left, top, right, bottom;
  int32_t dpi;
  PageOrientation orientation;
  // Expected device capabilities.
  int physicalWidth, physicalHeight, offsetX, offsetY, horzRes, vertRes, logPixels;
};

// Pixels are the millimetres over 25.4 times the dpi, rounded: A4's 21000 at 600 dpi is 4960.6, so
// 4961. In landscape the top margin becomes the left offset and the right margin the top one,
// hence 300 and 150 in the fourth row; HORZRES is 6600 less the top and bottom margins of 300 and
// 450, giving 5850.
const GeometryCase kGeometry[] = {
    {"A4 portrait, no printer dpi", 21000, 29700, 0, 0, 0, 0, 0, PageOrientation::Portrait,
     4961, 7016, 0, 0, 4961, 7016, 600},
    {"Letter portrait 600", 21590, 27940, 0, 0, 0, 0, 600, PageOrientation::Portrait,
     5100, 6600, 0, 0, 5100, 6600, 600},
    {"Letter portrait margins", 21590, 27940, kQuarterInch, kQuarterInch, kQuarterInch, kQuarterInch, 600,
     PageOrientation::Portrait, 5100, 6600, 150, 150, 4800, 6300, 600},
    // Landscape turns the sheet a quarter to the left: top edge -> left edge.
    {"Letter landscape margins", 21590, 27940, kQuarterInch, 2 * kQuarterInch, kQuarterInch, 3 * kQuarterInch, 600,
     PageOrientation::Landscape, 6600, 5100, 300, 150, 5850, 4800, 600},
    {"A4 landscape 300", 21000, 29700, 423, 423, 423, 423, 300, PageOrientation::Landscape,
     3508, 2480, 50, 50, 3408, 2380, 300},
};

// Each row builds its own page and DC, checks every capability against it, and deletes the DC
// before the next row.
TEST(DeviceContext, GeometryFromPaperOrientationAndMargins) {
  for (const GeometryCase& c : kGeometry) {
    SCOPED_TRACE(c.name);
    PrinterPage page;
    page.paperWidth = c.width;
    page.paperLength = c.length;
    page.marginLeft = c.left;
    page.marginTop = c.top;
    page.marginRight = c.right;
    page.marginBottom = c.bottom;
    page.dpiX = page.dpiY = c.dpi;
    page.orientation = c.orientation;
    HDC dc = CreatePrinterDC(u"geometry", page, false);
    ASSERT_NE(dc, 0u);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALWIDTH), c.physicalWidth);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALHEIGHT), c.physicalHeight);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETX), c.offsetX);
    EXPECT_EQ(GetDeviceCaps(dc, PHYSICALOFFSETY), c.offsetY);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), c.horzRes);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), c.vertRes);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), c.logPixels);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), c.logPixels);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASPRINTER);
    EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_BITBLT);
    EXPECT_TRUE(GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHDIB);
    EXPECT_TRUE(DeleteDC(dc));
  }
}

// Margins summing to 220 mm leave no printable width. The page is then reset so that only a zero
// paper width is wrong, and that refusal must set ERROR_INVALID_PARAMETER.
TEST(DeviceContext, ImpossiblePagesAreRefused) {
  PrinterPage page;
  page.marginLeft = 11000;
  page.marginRight = 11000;  // nothing printable left
  EXPECT_EQ(CreatePrinterDC(u"p", page), 0u);
  page = PrinterPage{};
  page.paperWidth = 0;
  EXPECT_EQ(CreatePrinterDC(u"p", page), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(DeviceContext, PrinterNamesGoThroughTheResolver) {
  // With no resolver set, a printer name cannot become a page, so CreateDCW fails with
  // ERROR_INVALID_PRINTER_NAME.
  SetPrinterPageResolver({});
  EXPECT_EQ(CreateDCW(nullptr, u"Office", nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);

  std::u16string asked;
  // The resolver records the name it was given in `asked`, which it captures by reference. For any
  // other name it sets the error itself, and the test later expects that error from GetLastError
  // after CreateDCW.
  SetPrinterPageResolver([&](std::u16string_view device, const DEVMODEW*, PrinterPage& page) {
    asked = device;
    if (device != u"Office") {
      SetLastError(ERROR_INVALID_PRINTER_NAME);
      return false;
    }
    page.paperWidth = 21590;
    page.paperLength = 27940;
    page.dpiX = page.dpiY = 300;
    return true;
  });
  HDC dc = CreateDCW(nullptr, u"Office", nullptr, nullptr);
  ASSERT_NE(dc, 0u);
  EXPECT_EQ(asked, u"Office");
  // Letter at 300 dpi: 21590 hundredths of a millimetre give 2550 pixels and 27940 give 3300, both
  // for the DC and for the information context.
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 2550);
  HDC ic = CreateICW(nullptr, u"Office", nullptr, nullptr);
  ASSERT_NE(ic, 0u);
  EXPECT_EQ(GetDeviceCaps(ic, VERTRES), 3300);
  EXPECT_EQ(CreateDCW(nullptr, u"Elsewhere", nullptr, nullptr), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PRINTER_NAME);

  // ResetDCW applies new settings to the same DC.
  SetPrinterPageResolver([](std::u16string_view, const DEVMODEW*, PrinterPage& page) {
    page.orientation = PageOrientation::Landscape;
    return true;
  });
  EXPECT_EQ(ResetDCW(dc, nullptr), dc);
  // This resolver sets only the orientation, and the width becomes 3300, Letter's length at 300
  // dpi, so the turn applies to the paper and resolution the DC already had.
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 3300);
  // Later tests start, as this one did, without a resolver.
  SetPrinterPageResolver({});

  // A display DC is created with the resolver cleared and reports 96 pixels an inch.
  HDC screen = CreateDCW(u"display", nullptr, nullptr, nullptr);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 96);
  EXPECT_TRUE(DeleteDC(screen));
  EXPECT_TRUE(DeleteDC(ic));
  EXPECT_TRUE(DeleteDC(dc));
}

TEST(DeviceContext, UnknownAndDeletedDcsAreRefused) {
  PrinterPage page;
  HDC dc = CreatePrinterDC(u"p", page);
  ASSERT_NE(dc, 0u);
  EXPECT_TRUE(DeleteDC(dc));
  // Null, just deleted, never issued, and a stock pen's handle, which is a real object but not a
  // DC: every DC call below must refuse each of them.
  for (HDC bad : {HDC(0), dc, HDC(0xDEADBEEF), HDC(GetStockObject(BLACK_PEN))}) {
    // Cleared first, so the ERROR_INVALID_HANDLE checked below must come from these calls and not
    // from an earlier one.
    SetLastError(0);
    EXPECT_EQ(GetDeviceCaps(bad, HORZRES), 0);
    EXPECT_FALSE(DeleteDC(bad));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    TEXTMETRICW tm;
    EXPECT_FALSE(GetTextMetricsW(bad, &tm));
    EXPECT_FALSE(Rectangle(bad, 0, 0, 10, 10));
    EXPECT_EQ(SetTextColor(bad, 0), CLR_INVALID);
    EXPECT_EQ(StartDocW(bad, nullptr), SP_ERROR);
  }
}

}  // namespace
