// The text-cell rules shared by print jobs and font measuring.
#include "platform/gdi/cellmetrics.h"

#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"

using namespace win;

namespace {

// Inputs to AdjustVariableCellWidth in its argument order, then the width it must return.
struct AdjustCase {
  LONG width, average, maximum;
  bool autoAdjust;
  LONG sizeAdjust, expected;
};

TEST(CellMetrics, VariablePitchAdjustmentsAndClamps) {
  // The last row shows the order of the steps: auto-adjust lifts 37 to 38, one above the average,
  // the size adjustment adds 3 to make 41, and only then does the maximum clamp it to 38.
  const AdjustCase cases[] = {
      {46, 37, 160, false, 0, 46},   // nothing asked
      {37, 37, 160, true, 0, 38},    // auto-adjust: not above the average
      {46, 37, 160, true, 0, 46},    // auto-adjust: already wider
      {46, 37, 160, false, 5, 51},   // size adjustment
      {46, 37, 48, false, 5, 48},    // clamped to the maximum
      {4, 3, 160, false, -10, 1},    // at least 1
      {37, 37, 38, true, 3, 38},     // both, then clamped
  };
  // Width and size adjustment are streamed so that a failure names its row, since several rows
  // share the other fields.
  for (const auto& c : cases)
    EXPECT_EQ(AdjustVariableCellWidth(c.width, c.average, c.maximum, c.autoAdjust, c.sizeAdjust), c.expected)
        << c.width << " " << c.sizeAdjust;
}

TEST(CellMetrics, BaseWidthIsTheWiderOfDigitsAndAverage) {
  // The expectations fit the digits width divided by ten, kept when it beats the average: 460
  // gives 46, while 300 gives 30 and falls back to the average of 37.
  EXPECT_EQ(CellBaseWidth(460, 37), 46);
  EXPECT_EQ(CellBaseWidth(469, 37), 46);  // integer quotient
  EXPECT_EQ(CellBaseWidth(300, 37), 37);
  EXPECT_EQ(CellBaseWidth(0, 0), 0);
}

TEST(CellMetrics, MeasuresTheSelectedFont) {
  PrinterPage page;
  HDC dc = CreatePrinterDC(u"cells", page, true);
  ASSERT_NE(dc, 0u);
  HFONT mono = CreateFontW(-MulDiv(10, 600, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_TT_ONLY_PRECIS, 0, 0,
                           FIXED_PITCH | FF_MODERN, u"Courier New");
  HGDIOBJ old = SelectObject(dc, mono);
  CellMeasure measure;
  ASSERT_TRUE(MeasureCell(dc, measure));
  EXPECT_EQ(measure.digitsWidth, 500);
  EXPECT_FALSE(IsVariablePitch(measure.metrics));
  EXPECT_EQ(CellHeight(measure.metrics), 94);
  EXPECT_EQ(CellBaseWidth(measure.digitsWidth, measure.metrics.tmAveCharWidth), 50);
  SelectObject(dc, old);
  DeleteObject(mono);
  // A handle value that no DC was created for makes MeasureCell answer false.
  EXPECT_FALSE(MeasureCell(0x7ffffff0, measure));
  DeleteDC(dc);
}

}  // namespace
