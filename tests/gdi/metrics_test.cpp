// Text metrics on the pinned stand-in fonts at printer resolution, so that a
// change in the layer shows. Values as GDI computes them for the Windows
// faces (Liberation Mono / Sans are metric-compatible with Courier New / Arial).
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "platform/gdi/gdi.h"

using namespace win;

namespace {

class PrinterFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    PrinterPage letter;
    letter.paperWidth = 21590;
    letter.paperLength = 27940;
    _dc = CreatePrinterDC(u"metrics", letter, true);
    ASSERT_NE(_dc, 0u);
  }
  void TearDown() override {
    if (_font) {
      SelectObject(_dc, GetStockObject(DEVICE_DEFAULT_FONT));
      EXPECT_TRUE(DeleteObject(_font));
    }
    EXPECT_TRUE(DeleteDC(_dc));
  }
  TEXTMETRICW Select(const char16_t* face, int height, int width = 0, BYTE pitch = 0) {
    if (_font) {
      SelectObject(_dc, GetStockObject(DEVICE_DEFAULT_FONT));
      DeleteObject(_font);
    }
    _font = CreateFontW(height, width, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_TT_ONLY_PRECIS, 0, 0, pitch, face);
    EXPECT_NE(SelectObject(_dc, _font), 0u);
    TEXTMETRICW tm{};
    EXPECT_TRUE(GetTextMetricsW(_dc, &tm));
    return tm;
  }
  LONG Width(std::u16string_view text) {
    SIZE size{};
    EXPECT_TRUE(GetTextExtentPoint32W(_dc, text.data(), static_cast<int>(text.size()), &size));
    return size.cx;
  }
  HDC _dc = 0;
  HFONT _font = 0;
};

struct MetricsCase {
  const char16_t* face;
  int points;
  LONG height, ascent, descent, externalLeading, averageWidth, digitsWidth, helloWidth;
  bool fixedPitch;
};

const MetricsCase kCases[] = {
    {u"Courier New", 10, 94, 69, 25, 0, 50, 500, 600, true},
    {u"Courier New", 12, 113, 83, 30, 0, 60, 600, 720, true},
    {u"Arial", 10, 93, 75, 18, 3, 37, 460, 449, false},
    {u"Arial", 12, 112, 91, 21, 3, 44, 560, 544, false},
};

TEST_F(PrinterFonts, PinnedMetricsAt600Dpi) {
  for (const MetricsCase& c : kCases) {
    SCOPED_TRACE(std::to_string(c.points) + " pt, fixed " + std::to_string(c.fixedPitch));
    TEXTMETRICW tm = Select(c.face, -MulDiv(c.points, GetDeviceCaps(_dc, LOGPIXELSY), 72));
    EXPECT_EQ(tm.tmHeight, c.height);
    EXPECT_EQ(tm.tmAscent, c.ascent);
    EXPECT_EQ(tm.tmDescent, c.descent);
    EXPECT_EQ(tm.tmInternalLeading, c.height - MulDiv(c.points, 600, 72));
    EXPECT_EQ(tm.tmExternalLeading, c.externalLeading);
    EXPECT_EQ(tm.tmAveCharWidth, c.averageWidth);
    EXPECT_EQ(Width(u"0123456789"), c.digitsWidth);
    EXPECT_EQ(Width(u"Hello, World"), c.helloWidth);
    // The bit named fixed pitch is set for variable-pitch fonts.
    EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, c.fixedPitch);
    EXPECT_TRUE(tm.tmPitchAndFamily & TMPF_TRUETYPE);
  }
}

TEST_F(PrinterFonts, PositiveHeightIsTheCellHeight) {
  // 60 lines on a Letter page of 6600 pixels with 300-pixel margins: 100 each.
  ASSERT_EQ(GetDeviceCaps(_dc, VERTRES), 6600);
  int cell = (6600 - 300 - 300) / 60;
  TEXTMETRICW mono = Select(u"Courier New", cell);
  EXPECT_EQ(mono.tmHeight, 100);
  EXPECT_EQ(mono.tmAscent + mono.tmDescent, 100);
  EXPECT_EQ((6600 - 600) / (mono.tmHeight + mono.tmExternalLeading), 60);
  TEXTMETRICW sans = Select(u"Arial", cell);
  EXPECT_EQ(sans.tmHeight, 100);
  EXPECT_EQ(sans.tmExternalLeading, 3);
  EXPECT_EQ((6600 - 600) / (sans.tmHeight + sans.tmExternalLeading), 58);
}

TEST_F(PrinterFonts, WidthStretchesToTheAverageWidth) {
  // A 132-column font on a page 4800 pixels wide.
  TEXTMETRICW tm = Select(u"Courier New", -100, 4800 / 132, FIXED_PITCH | FF_MODERN);
  EXPECT_EQ(tm.tmAveCharWidth, 36);
  EXPECT_EQ(tm.tmHeight, 113);
  EXPECT_EQ(Width(u"0123456789"), 360);
  EXPECT_EQ(tm.tmMaxCharWidth, 36);
}

TEST_F(PrinterFonts, FacesAnswerAsAskedAndCharWidthsAddUp) {
  Select(u"courier new", -83);
  WCHAR face[33];
  EXPECT_EQ(GetTextFaceW(_dc, 33, face), 11);
  EXPECT_EQ(std::u16string(face), u"courier new");
  EXPECT_EQ(GetTextFaceW(_dc, 5, face), 4);
  EXPECT_EQ(std::u16string(face), u"cour");
  INT widths[3];
  ASSERT_TRUE(GetCharWidthW(_dc, 'a', 'c', widths));
  EXPECT_EQ(widths[0] + widths[1] + widths[2], Width(u"abc"));

  TEXTMETRICW mincho = Select(u"\uFF2D\uFF33 \u660E\u671D", -83, 0, FIXED_PITCH);
  EXPECT_EQ(mincho.tmHeight, 91);
  EXPECT_EQ(mincho.tmAveCharWidth, 42);
  EXPECT_EQ(mincho.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);  // fixed, like the face it stands for
  EXPECT_EQ(std::u16string(face, GetTextFaceW(_dc, 33, face)), u"\uFF2D\uFF33 \u660E\u671D");
  EXPECT_EQ(Width(u"\u65E5\u672C"), 166);  // two full-width characters of one em

  // A face nobody has falls back to an installed font, reported by its name.
  Select(u"No Such Face", -83);
  EXPECT_GT(GetTextFaceW(_dc, 33, face), 0);
  EXPECT_NE(std::u16string(face), u"No Such Face");
}

// FreeType sets no size of 65 536 pixels an em or more, in device pixels or
// in points on paper (cairo would keep the face in error for good): a font
// asked larger is held to the largest size, in height and in stretched
// width, with whole metrics.
TEST_F(PrinterFonts, SizesBeyondTheFontEngineAreHeldToItsLargest) {
  TEXTMETRICW largest = Select(u"Courier New", -65535);
  LONG largestWidth = Width(u"AB");
  EXPECT_EQ(largestWidth, 2 * largest.tmAveCharWidth);
  for (int height : {-65536, -66667, -2000000000, INT_MIN}) {
    SCOPED_TRACE(height);
    TEXTMETRICW tm = Select(u"Courier New", height);
    EXPECT_EQ(tm.tmHeight, largest.tmHeight);
    EXPECT_EQ(Width(u"AB"), largestWidth);
  }
  for (int cell : {80000, INT_MAX}) {  // cell heights
    SCOPED_TRACE(cell);
    TEXTMETRICW tm = Select(u"Courier New", cell);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_EQ(Width(u"AB"), largestWidth);
  }
  // An em of 1000 pixels stretched at most to 65 535 points on paper, 546.125
  // times at 600 dpi: a glyph of 1229/2048 em to 327 728 pixels.
  for (int width : {400000, INT_MAX, INT_MIN}) {
    SCOPED_TRACE(width);
    TEXTMETRICW tm = Select(u"Courier New", -1000, width);
    EXPECT_NEAR(tm.tmAveCharWidth, 327728, 2);
    EXPECT_NEAR(Width(u"AB"), 2 * 327728, 2);
  }
}

TEST_F(PrinterFonts, DefaultFontIsTwelvePointCourier) {
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(_dc, &tm));
  EXPECT_EQ(tm.tmHeight, 113);
  EXPECT_EQ(tm.tmAveCharWidth, 60);
}

TEST_F(PrinterFonts, DrawTextMeasuresLines) {
  Select(u"Courier New", -83);
  RECT rect{100, 200, 100, 200};
  EXPECT_EQ(DrawTextW(_dc, u"ab\ncdef", -1, &rect, DT_CALCRECT | DT_NOPREFIX), 188);
  EXPECT_EQ(rect.right, 300);
  EXPECT_EQ(rect.bottom, 388);
  rect = {0, 0, 0, 0};
  EXPECT_EQ(DrawTextW(_dc, u"&ab&&", -1, &rect, DT_CALCRECT | DT_SINGLELINE), 94);
  EXPECT_EQ(rect.right, 150);  // "ab&"
}

TEST(ScreenFonts, ScreenIs96Dpi) {
  HDC screen = GetDC(0);
  ASSERT_NE(screen, 0u);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(screen, TECHNOLOGY), DT_RASDISPLAY);
  HFONT font = CreateFontW(-MulDiv(12, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  SelectObject(screen, font);
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(screen, &tm));
  EXPECT_EQ(tm.tmAscent, 14);
  EXPECT_EQ(tm.tmDescent, 3);
  EXPECT_EQ(tm.tmCharSet, ANSI_CHARSET);
  EXPECT_EQ(ReleaseDC(0, screen), 1);
  EXPECT_TRUE(DeleteObject(font));
}

TEST(FontList, HoldsTheWindowsFacesInCodeUnitOrder) {
  auto faces = EnumFontFaces();
  auto find = [&](std::u16string_view name) -> const FontFaceInfo* {
    for (const auto& f : faces)
      if (f.face == name) return &f;
    return nullptr;
  };
  ASSERT_NE(find(u"Courier New"), nullptr);
  EXPECT_TRUE(find(u"Courier New")->fixedPitch);
  ASSERT_NE(find(u"Arial"), nullptr);
  EXPECT_FALSE(find(u"Arial")->fixedPitch);
  ASSERT_NE(find(u"\uFF2D\uFF33 \u660E\u671D"), nullptr);
  EXPECT_TRUE(find(u"\uFF2D\uFF33 \u660E\u671D")->fixedPitch);
  for (size_t i = 1; i < faces.size(); ++i) EXPECT_LT(faces[i - 1].face, faces[i].face);
}

}  // namespace
