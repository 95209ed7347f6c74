#include "platform/gdi/cellmetrics.h"

#include <algorithm>
#include <vector>

#include "platform/gdi/gdi.h"

namespace win {

LONG CellBaseWidth(LONG digitsWidth, LONG averageWidth) { return std::max<LONG>(digitsWidth / 10, averageWidth); }

LONG AdjustCellWidth(LONG baseWidth, LONG averageWidth, LONG maxWidth, const CellAdjustments& adjust) {
  int64_t width = baseWidth;
  if (adjust.autoAdjust && width <= averageWidth) width = int64_t(averageWidth) + 1;
  width += adjust.sizeAdjust;
  if (width > maxWidth) width = maxWidth;
  if (width < 1) width = 1;
  return static_cast<LONG>(width);
}

BOOL MeasureCharacterCell(HDC hdc, const CellAdjustments& adjust, CharacterCell* cell, TEXTMETRICW* metrics) {
  TEXTMETRICW tm{};
  SIZE digits{};
  if (!GetTextMetricsW(hdc, &tm) || !GetTextExtentPoint32W(hdc, u"0123456789", 10, &digits)) return FALSE;
  if (metrics) *metrics = tm;

  CharacterCell c;
  c.maxWidth = tm.tmMaxCharWidth;
  // The bit named TMPF_FIXED_PITCH is set for variable-pitch fonts.
  c.fixedPitch = (tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0;
  if (!c.fixedPitch && int64_t(c.maxWidth) >= 3 * int64_t(tm.tmHeight) && tm.tmLastChar >= tm.tmFirstChar) {
    // Some fonts claim a maximum far above any character they hold.
    std::vector<INT> widths(size_t(tm.tmLastChar) - tm.tmFirstChar + 1);
    if (GetCharWidth32W(hdc, tm.tmFirstChar, tm.tmLastChar, widths.data())) {
      INT widest = *std::max_element(widths.begin(), widths.end());
      if (widest < c.maxWidth) c.maxWidth = widest;
    }
  }
  c.width = CellBaseWidth(digits.cx, tm.tmAveCharWidth);
  c.wideWidth = static_cast<LONG>((int64_t(c.width) + c.maxWidth) / 2);
  if (!c.fixedPitch) {
    c.width = AdjustCellWidth(c.width, tm.tmAveCharWidth, c.maxWidth, adjust);
    int64_t wide = int64_t(c.wideWidth) + adjust.wideSizeAdjust;
    if (wide > c.maxWidth) wide = c.maxWidth;
    if (wide < c.width) wide = c.width;
    c.wideWidth = static_cast<LONG>(wide);
  }
  *cell = c;
  return TRUE;
}

}  // namespace win
