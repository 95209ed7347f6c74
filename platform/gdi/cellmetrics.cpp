#include "platform/gdi/cellmetrics.h"

#include "platform/gdi/gdi.h"

namespace win {

bool MeasureCell(HDC hdc, CellMeasure& measure) {
  measure = CellMeasure{};
  if (!GetTextMetricsW(hdc, &measure.metrics)) return false;
  SIZE digits{};
  if (!GetTextExtentPointW(hdc, u"0123456789", 10, &digits)) return false;
  measure.digitsWidth = digits.cx;
  return true;
}

}  // namespace win
