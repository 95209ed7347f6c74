// The text cell of a font: the width and height one character column and
// one line take when text is laid out on a grid (print jobs and the
// information service's font measuring use the same rules).
//
// Contract:
// - The base width is the larger of a tenth of the ten digits' width
//   "0123456789" (integer quotient) and the average character width.
// - Only a variable-pitch font is adjusted: with auto-adjust, a width not
//   above the average becomes average + 1; then the size adjustment is
//   added; the result is clamped to [1, maximum]. A fixed-pitch font keeps
//   its base width.
// - The height is tmHeight + tmExternalLeading.
#pragma once

#include "platform/gdi/gditypes.h"

namespace win {

// A font's measurements on one DC, with the font selected.
struct CellMeasure {
  TEXTMETRICW metrics{};
  LONG digitsWidth = 0;  // extent of "0123456789"
};

// Measures the DC's current font. False when the DC is unknown.
bool MeasureCell(HDC hdc, CellMeasure& measure);

// True for a variable-pitch font (TMPF_FIXED_PITCH set: the Windows meaning).
inline bool IsVariablePitch(const TEXTMETRICW& metrics) { return (metrics.tmPitchAndFamily & TMPF_FIXED_PITCH) != 0; }

inline LONG CellHeight(const TEXTMETRICW& metrics) { return metrics.tmHeight + metrics.tmExternalLeading; }

inline LONG CellBaseWidth(LONG digitsWidth, LONG averageWidth) {
  LONG width = digitsWidth / 10;
  return averageWidth > width ? averageWidth : width;
}

// The adjustments a variable-pitch cell gets (FONT_AUTO_ADJUST,
// FONT_SIZE_ADJUST), clamped to [1, maximum].
inline LONG AdjustVariableCellWidth(LONG width, LONG averageWidth, LONG maximumWidth, bool autoAdjust,
                                    LONG sizeAdjust) {
  if (autoAdjust && width <= averageWidth) width = averageWidth + 1;
  width += sizeAdjust;
  if (width > maximumWidth) width = maximumWidth;
  if (width < 1) width = 1;
  return width;
}

// The configuration values that adjust variable-pitch cells.
struct CellAdjustments {
  bool autoAdjust = false;  // FONT_AUTO_ADJUST
  LONG sizeAdjust = 0;      // FONT_SIZE_ADJUST
  LONG wideSizeAdjust = 0;  // FONT_WIDE_SIZE_ADJUST
};

// The cells of a font as font measuring reports them, in device units.
struct CharacterCell {
  LONG width = 0;      // one character column
  LONG wideWidth = 0;  // a wide (double-byte) character column
  LONG maxWidth = 0;   // the widest character
  bool fixedPitch = false;
};

// Measures the DC's current font: the base width as above; the maximum the
// font's own, or, for a variable-pitch font that claims at least three times
// its height, the widest of its characters when that is narrower; the wide
// width the mean of width and maximum; then, for variable pitch only, the
// width adjusted as above and the wide width plus wideSizeAdjust, kept
// within [width, maximum]. False when the DC is unknown; *metrics (may be
// null) receives the font's text metrics.
bool MeasureCharacterCell(HDC hdc, const CellAdjustments& adjust, CharacterCell* cell, TEXTMETRICW* metrics);

}  // namespace win
