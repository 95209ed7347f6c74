/*
 * Measures a DC's current font and turns the measurements into character-cell widths under the
 * rules of its header.
 */
#include "platform/gdi/cellmetrics.h"

#include <algorithm>
#include <vector>

#include "platform/gdi/gdi.h"

namespace win {

bool MeasureCell(HDC hdc, CellMeasure& measure) {
  // Reset first, so a failed measurement leaves zeros rather than an earlier font's values.
  measure = CellMeasure{};
  if (!GetTextMetricsW(hdc, &measure.metrics)) return false;
  SIZE digits{};
  if (!GetTextExtentPointW(hdc, u"0123456789", 10, &digits)) return false;
  measure.digitsWidth = digits.cx;
  return true;
}

}  // namespace win

namespace win {

bool MeasureCharacterCell(HDC hdc, const CellAdjustments& adjust, CharacterCell* cell, TEXTMETRICW* metrics) {
  CellMeasure measure;
  if (!MeasureCell(hdc, measure)) return false;
  const TEXTMETRICW& tm = measure.metrics;
  if (metrics) *metrics = tm;

  CharacterCell c;
  c.maxWidth = tm.tmMaxCharWidth;
  c.fixedPitch = !IsVariablePitch(tm);
  // Example: tmHeight 16 and a claimed maximum of 60 (at least 48) make every character from first
  // to last be measured; a widest of 22 then becomes the maximum.
  if (!c.fixedPitch && int64_t(c.maxWidth) >= 3 * int64_t(tm.tmHeight) && tm.tmLastChar >= tm.tmFirstChar) {
    // Some fonts claim a maximum far above any character they hold.
    std::vector<INT> widths(size_t(tm.tmLastChar) - tm.tmFirstChar + 1);
    if (GetCharWidth32W(hdc, tm.tmFirstChar, tm.tmLastChar, widths.data())) {
      INT widest = *std::max_element(widths.begin(), widths.end());
      if (widest < c.maxWidth) c.maxWidth = widest;
    }
  }
  c.width = CellBaseWidth(measure.digitsWidth, tm.tmAveCharWidth);
  // Taken from the unadjusted width: digits 85 and average 7 give width 8; maximum 20 gives wide
  // width 14, before either is adjusted.
  c.wideWidth = static_cast<LONG>((int64_t(c.width) + c.maxWidth) / 2);
  if (!c.fixedPitch) {
    c.width = AdjustVariableCellWidth(c.width, tm.tmAveCharWidth, c.maxWidth, adjust.autoAdjust, adjust.sizeAdjust);
    int64_t wide = int64_t(c.wideWidth) + adjust.wideSizeAdjust;
    if (wide > c.maxWidth) wide = c.maxWidth;
    // The lower bound is applied last, so when the adjusted width exceeds the maximum the wide
    // width ends equal to the width.
    if (wide < c.width) wide = c.width;
    c.wideWidth = static_cast<LONG>(wide);
  }
  *cell = c;
  return true;
}

}  // namespace win
