// One line of text in a realized font: its width in whole device pixels and
// its drawing, as GDI text calls need them.
//
// A plain line (in one font, without underline or strike-out, tab, control
// character or line separator) is itemized and shaped directly, which is
// what a pango layout does for one unbroken line at a fraction of the cost:
// no line breaking and no layout lines. Any other line goes through a pango
// layout. A plain line of printable ASCII in a font that shapes those
// characters one by one alike (checked at the font's first such line) is
// put together from the font's glyphs, shaped once.
// All three give the same glyphs at the same positions; `way` takes the
// slower ones for any line (the references the faster ones are held to).
//
// Not thread-safe: callers hold the GDI lock (see gdiobjects.h).
#pragma once

#include "platform/gdi/gdiobjects.h"  // first: glib macros

#include <pango/pangocairo.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace win::gdi {

// A width or position in LONG's range, the nearest value where it is beyond.
LONG ClampToLong(double v);

// Text as pango lays it out and cairo draws it: UTF-8 with the Unicode
// noncharacters (U+FDD0-U+FDEF and the last two code points of every plane)
// as U+FFFD. cairo refuses a text holding one and keeps its drawing context
// in error from then on, so that nothing more is drawn; NULs (pango takes
// none inside a text) as blanks.
std::string DrawableUtf8(std::u16string_view text);

// A glyph of a plain run that shows exactly one character.
struct RunGlyph {
  uint32_t id;
  char32_t character;
  double x;  // its origin from the run's start, before the font's width stretch
};

// A plain run's glyphs, left to right, in one font, on one baseline.
struct RunGlyphs {
  PangoFont* font = nullptr;
  double baseline = 0;  // below the cell's top, in pixels
  std::vector<RunGlyph> glyphs;
};

// Whether the font's plain ASCII lines are put together from its glyphs
// (checked at the first call or line).
bool ShapesAsciiAlone(const RealizedFont& font);

class TextRun {
 public:
  enum class Way { kFastest, kShaped, kLaidOut };
  TextRun(const RealizedFont& font, const LOGFONTW& lf, std::u16string_view text, Way way = Way::kFastest);
  ~TextRun();
  TextRun(const TextRun&) = delete;
  TextRun& operator=(const TextRun&) = delete;

  // The advance of the whole line, stretched by the font's width. Summed in
  // 64 bits from the glyphs (pango keeps a line's width in 1/1024 pixel in
  // an int, which wraps past 2 097 151 pixels); a width beyond LONG is held
  // at LONG's largest value.
  LONG Width() const;
  // Draws with the cell's top-left corner at the current cairo origin: the
  // baseline at the font's ascent.
  void Draw(cairo_t* cr) const;
  // Whether cairo can draw every font of the run (see FontDrawable).
  bool Drawable() const;
  // The glyphs Draw draws, when the run is plain, left to right and each of
  // its glyphs is a glyph of the font showing one character; else false.
  bool Glyphs(RunGlyphs& out) const;
  // A plain line's glyph items in visual order; none for a line laid out.
  const std::vector<PangoGlyphItem>& Items() const { return _items; }

 private:
  bool ShapeAscii();
  bool Shape();
  void Lay(const LOGFONTW& lf);
  PangoLayout* NewLayout(const LOGFONTW& lf) const;
  bool TabsMayOverrun(const LOGFONTW& lf, size_t tabs) const;

  const RealizedFont& _font;
  std::string _utf8;
  PangoLayout* _layout = nullptr;
  std::vector<PangoGlyphItem> _items;  // a plain line's items, in visual order
  int64_t _width = 0;                  // a plain line's width in pango units
  int _ascent = 0;                     // its logical ascent, in pango units
};

}  // namespace win::gdi
