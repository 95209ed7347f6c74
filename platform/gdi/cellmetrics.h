// Character cells: how wide one character position of a font is, by the rules
// the print library and the font-measuring service share, so that text
// measured for the client lays out exactly as it prints.
//
// The base width is the larger of a tenth of the width of "0123456789" and
// the font's average character width. A variable-pitch font's width is then
// adjusted by the runtime configuration values (the caller reads them and
// passes them in): FONT_AUTO_ADJUST widens a width not above the average to
// the average + 1, FONT_SIZE_ADJUST is added, and the result is kept within
// [1, maximum width]. Fixed-pitch fonts keep the base width whatever the
// values say.
#pragma once

#include "platform/gdi/gditypes.h"

namespace win {

// The configuration values that adjust variable-pitch cells.
struct CellAdjustments {
  bool autoAdjust = false;  // FONT_AUTO_ADJUST
  int sizeAdjust = 0;       // FONT_SIZE_ADJUST
  int wideSizeAdjust = 0;   // FONT_WIDE_SIZE_ADJUST
};

// max(digitsWidth / 10, averageWidth), integer division.
LONG CellBaseWidth(LONG digitsWidth, LONG averageWidth);

// A variable-pitch font's cell width from its base width (the auto and size
// adjustments, then kept within [1, maxWidth]; a maxWidth below 1 is 1).
LONG AdjustCellWidth(LONG baseWidth, LONG averageWidth, LONG maxWidth, const CellAdjustments& adjust);

// The measures of one font's cells on a device, in device units.
struct CharacterCell {
  LONG width = 0;      // one character position
  LONG wideWidth = 0;  // a wide (double-byte) character position
  LONG maxWidth = 0;   // the widest character
  bool fixedPitch = false;
};

// Measures the font selected into hdc: the base width as above; the maximum
// the font's own, or, for a variable-pitch font that claims at least three
// times its height, the widest of its characters when that is narrower; the
// wide width the mean of width and maximum; then, for variable pitch only,
// the width adjusted as above and the wide width plus wideSizeAdjust, kept
// within [width, maxWidth]. FALSE when the DC has no usable font; *metrics
// (may be null) receives the font's text metrics.
BOOL MeasureCharacterCell(HDC hdc, const CellAdjustments& adjust, CharacterCell* cell, TEXTMETRICW* metrics);

}  // namespace win
