// The cell rules shared by printing and font measuring.
#include <gtest/gtest.h>

#include "platform/gdi/cellmetrics.h"

using namespace win;

namespace {

TEST(CellMetrics, BaseWidthIsTheLargerOfDigitsAndAverage) {
  EXPECT_EQ(CellBaseWidth(70, 6), 7);
  EXPECT_EQ(CellBaseWidth(79, 8), 8);  // integer tenth: 7
  EXPECT_EQ(CellBaseWidth(0, 0), 0);
}

TEST(CellMetrics, VariablePitchAdjustments) {
  struct Case {
    LONG base, average, maximum;
    CellAdjustments adjust;
    LONG expected;
  };
  const Case cases[] = {
      {7, 6, 20, {false, 2, 0}, 9},    // digits 70, average 6, FONT_SIZE_ADJUST 2
      {7, 6, 8, {false, 2, 0}, 8},     // bounded by the maximum
      {6, 6, 20, {true, 0, 0}, 7},     // auto adjust: not above the average -> average + 1
      {7, 6, 20, {true, 0, 0}, 7},     // above the average: unchanged
      {6, 6, 20, {true, 2, 0}, 9},     // both
      {3, 2, 20, {false, -10, 0}, 1},  // never below 1
      {3, 2, 0, {false, 0, 0}, 1},     // a maximum of 0 still leaves 1
  };
  for (const Case& c : cases)
    EXPECT_EQ(AdjustCellWidth(c.base, c.average, c.maximum, c.adjust), c.expected)
        << c.base << " " << c.average << " " << c.maximum;
}

}  // namespace
