// A line of text shaped directly or laid out by pango (see textrun.h).
#include "platform/gdi/textrun.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/codepage.h"
#include "platform/gdi/otlookups.h"

namespace win::gdi {

namespace {

constexpr char kFirstAscii = ' ', kLastAscii = '~';
constexpr size_t kAsciiCount = kLastAscii - kFirstAscii + 1;

bool IsAscii(char c) { return c >= kFirstAscii && c <= kLastAscii; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The glyphs' advances, in 64 bits (pango_glyph_string_get_width adds them
// in an int).
int64_t AdvanceOf(const PangoGlyphString* glyphs) {
  int64_t width = 0;
  for (int i = 0; i < glyphs->num_glyphs; ++i) width += glyphs->glyphs[i].geometry.width;
  return width;
}

// A layout's advance, from its glyphs (its one line: single paragraph mode).
int64_t LayoutAdvance(PangoLayout* layout) {
  int64_t width = 0;
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  for (GSList* run = line ? line->runs : nullptr; run; run = run->next)
    width += AdvanceOf(static_cast<const PangoLayoutRun*>(run->data)->glyphs);
  return width;
}

bool PlainLine(const LOGFONTW& lf, std::u16string_view text) {
  if (lf.lfUnderline || lf.lfStrikeOut) return false;
  for (char16_t c : text)
    if ((c != 0 && c < 0x20) || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return false;
  return true;
}

// A line's items in logical order, as a layout itemizes an unbroken line:
// the base direction that of the first strong character.
GList* Itemize(PangoContext* context, const PangoFontDescription* description, std::string_view text) {
  int length = static_cast<int>(text.size());
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  PangoDirection direction = pango_find_base_dir(text.data(), length);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (direction == PANGO_DIRECTION_NEUTRAL) direction = pango_context_get_base_dir(context);
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_font_desc_new(description));
  GList* items = pango_itemize_with_base_dir(context, direction, text.data(), 0, length, attributes, nullptr);
  pango_attr_list_unref(attributes);
  return items;
}

// A layout's shaping: positions rounded to whole pixels where the context
// rounds them.
PangoShapeFlags ShapeFlags(PangoContext* context) {
  return pango_context_get_round_glyph_positions(context) ? PANGO_SHAPE_ROUND_POSITIONS : PANGO_SHAPE_NONE;
}

// How a font's glyph positions are rounded: to whole device pixels, as GDI
// places glyphs. Glyphs are shaped in vertical pixels; where they are drawn
// unstretched, pango rounds them. Where they are stretched to horizontal
// pixels (a device whose two resolutions differ, or lfWidth), pango leaves
// them as they are and they are rounded here to whole horizontal pixels.
struct Rounding {
  PangoShapeFlags flags = PANGO_SHAPE_NONE;  // pango's
  double unit = 0;                           // else one horizontal pixel in pango units; 0: none
};

Rounding RoundingOf(const RealizedFont& font) {
  if (font.xScale == 1) return {ShapeFlags(MeasureContext()), 0};
  return {PANGO_SHAPE_NONE, PANGO_SCALE / font.xScale};
}

PangoGlyphUnit RoundTo(PangoGlyphUnit value, double unit) {
  double rounded = std::round(value / unit) * unit;
  return static_cast<PangoGlyphUnit>(std::clamp(std::round(rounded), double(std::numeric_limits<PangoGlyphUnit>::min()),
                                                double(std::numeric_limits<PangoGlyphUnit>::max())));
}

void Round(PangoGlyphString* glyphs, const Rounding& rounding) {
  if (rounding.unit == 0) return;
  for (int i = 0; i < glyphs->num_glyphs; ++i) {
    PangoGlyphGeometry& geometry = glyphs->glyphs[i].geometry;
    geometry.width = RoundTo(geometry.width, rounding.unit);
    geometry.x_offset = RoundTo(geometry.x_offset, rounding.unit);
    geometry.y_offset = RoundTo(geometry.y_offset, PANGO_SCALE);
  }
}

// A layout's glyphs rounded as its font's (its context leaves them
// unrounded: see NewLayout).
void Round(PangoLayout* layout, const Rounding& rounding) {
  if (rounding.unit == 0) return;
  PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
  for (GSList* run = line ? line->runs : nullptr; run; run = run->next)
    Round(static_cast<PangoLayoutRun*>(run->data)->glyphs, rounding);
}

// The one item the text is itemized into, or null where there are more.
PangoItem* OneItem(PangoContext* context, const PangoFontDescription* description, std::string_view text) {
  GList* items = Itemize(context, description, text);
  PangoItem* item = nullptr;
  if (items && !items->next) {
    item = static_cast<PangoItem*>(items->data);
    if (item->offset != 0 || size_t(item->length) != text.size()) {
      pango_item_free(item);
      item = nullptr;
    }
  } else {
    g_list_free_full(items, reinterpret_cast<GDestroyNotify>(pango_item_free));
    items = nullptr;
  }
  g_list_free(items);
  return item;
}

// The text shaped as one item (its own paragraph).
PangoGlyphString* ShapeAlone(std::string_view text, const PangoAnalysis& analysis, const Rounding& rounding) {
  PangoGlyphString* glyphs = pango_glyph_string_new();
  int length = static_cast<int>(text.size());
  pango_shape_with_flags(text.data(), length, text.data(), length, &analysis, glyphs, rounding.flags);
  Round(glyphs, rounding);
  return glyphs;
}

bool SameGlyph(const PangoGlyphInfo& a, const PangoGlyphInfo& b) {
  return a.glyph == b.glyph && a.geometry.width == b.geometry.width && a.geometry.x_offset == b.geometry.x_offset &&
         a.geometry.y_offset == b.geometry.y_offset && a.attr.is_cluster_start == b.attr.is_cluster_start &&
         a.attr.is_color == b.attr.is_color;
}

// The font, direction and flags that reach the glyphs and their drawing.
bool SameAnalysis(const PangoAnalysis& a, const PangoAnalysis& b) {
  return a.font == b.font && a.level == b.level && a.gravity == b.gravity && a.flags == b.flags &&
         a.script == b.script && a.language == b.language && !a.extra_attrs && !b.extra_attrs;
}

// HarfBuzz's segment of an item, as pango shapes it (left to right: the
// items checked are of level 0 and upright).
hb_segment_properties_t SegmentOf(const PangoAnalysis& analysis) {
  hb_segment_properties_t properties = HB_SEGMENT_PROPERTIES_DEFAULT;
  properties.direction = HB_DIRECTION_LTR;
  properties.script = static_cast<hb_script_t>(g_unicode_script_to_iso15924(static_cast<GUnicodeScript>(analysis.script)));
  properties.language = hb_language_from_string(pango_language_to_string(analysis.language), -1);
  return properties;
}

}  // namespace

// A font's glyphs of the printable ASCII characters and the items a line of
// them is itemized into, usable where the font is shown to shape any line of
// them glyph by glyph, each glyph whatever its neighbours:
// - itemizing: pango picks a font per character and ends an item where the
//   font, the script or the bidi level changes. A line of all the characters
//   is one item in one font, left to right (level 0): in the Latin script
//   where a line holds a letter, in the common script where it holds none
//   (digits, spaces and punctuation; a line of spaces alone takes the font
//   pango picks for a space, checked apart);
// - shaping: no lookup the shaper applies in either script can start at one
//   of the glyphs and no other table of the font takes part (read from the
//   font's tables); to confirm it, every pair of the characters shapes in a
//   line to the glyphs of the table: one glyph each, its position rounded
//   on its own.
struct AsciiGlyphs {
  uint64_t generation = FontGeneration();  // of the fonts in its items
  bool usable = false;
  PangoItem* latin = nullptr;   // the item of a line with a letter
  PangoItem* common = nullptr;  // of a line without one
  std::array<PangoGlyphInfo, kAsciiCount> glyphs{};
  std::array<int, kAsciiCount> ascents{};  // each glyph's logical ascent, pango units
  // (a glyph string's logical top is the highest of its glyphs')

  ~AsciiGlyphs() {
    if (latin) pango_item_free(latin);
    if (common) pango_item_free(common);
  }
  const PangoGlyphInfo& Glyph(char c) const { return glyphs[size_t(c - kFirstAscii)]; }
  int Ascent(char c) const { return ascents[size_t(c - kFirstAscii)]; }
};

void AsciiGlyphsFree::operator()(AsciiGlyphs* glyphs) const { delete glyphs; }

namespace {

// Every ordered pair of the characters once: the concatenation of the
// Lyndon words of length 1 and 2 in order (a de Bruijn sequence), closed with
// the first character.
std::string EveryPair(std::string_view characters) {
  std::string pairs;
  for (size_t i = 0; i < characters.size(); ++i) {
    pairs += characters[i];
    for (size_t j = i + 1; j < characters.size(); ++j) {
      pairs += characters[i];
      pairs += characters[j];
    }
  }
  if (!characters.empty()) pairs += characters[0];
  return pairs;
}

// Whether the text, shaped with the analysis, gives each character the
// glyph it has in the table. Shaped in overlapping pieces (each pair of
// neighbours whole in one), so that pango's shaping buffer, which it keeps,
// stays the size of a line.
bool ShapesAsTable(const AsciiGlyphs& ascii, std::string_view text, const PangoAnalysis& analysis,
                   const Rounding& rounding) {
  constexpr size_t kPiece = 256;
  bool same = true;
  for (size_t start = 0; same && start + 1 < text.size(); start += kPiece - 1) {
    std::string_view piece = text.substr(start, kPiece);
    PangoGlyphString* glyphs = ShapeAlone(piece, analysis, rounding);
    same = size_t(glyphs->num_glyphs) == piece.size();
    for (int i = 0; same && i < glyphs->num_glyphs; ++i)
      same = glyphs->log_clusters[i] == i && SameGlyph(glyphs->glyphs[i], ascii.Glyph(piece[size_t(i)]));
    pango_glyph_string_free(glyphs);
  }
  return same;
}

std::unique_ptr<AsciiGlyphs, AsciiGlyphsFree> CheckAscii(const RealizedFont& font) {
  std::unique_ptr<AsciiGlyphs, AsciiGlyphsFree> ascii(new AsciiGlyphs);
  PangoContext* context = MeasureContext();
  std::string all, common;
  for (char c = kFirstAscii; c <= kLastAscii; ++c) {
    all += c;
    if (!IsLetter(c)) common += c;
  }
  ascii->latin = OneItem(context, font.description, all);
  ascii->common = OneItem(context, font.description, common);
  // A line of spaces alone takes the font pango picks for a space.
  PangoItem* blank = OneItem(context, font.description, " ");
  bool itemized = ascii->latin && ascii->common && blank && SameAnalysis(ascii->common->analysis, blank->analysis) &&
                  !ascii->latin->analysis.extra_attrs && ascii->latin->analysis.font == ascii->common->analysis.font &&
                  ascii->latin->analysis.script == PANGO_SCRIPT_LATIN &&
                  ascii->common->analysis.script == PANGO_SCRIPT_COMMON;
  if (blank) pango_item_free(blank);
  for (PangoItem* item : {ascii->latin, ascii->common})
    itemized = itemized && item->analysis.level == 0 && item->analysis.gravity == PANGO_GRAVITY_SOUTH &&
               item->analysis.flags == ascii->latin->analysis.flags;
  if (!itemized) return ascii;

  // The glyphs, from the line of all the characters.
  PangoFont* pangoFont = ascii->latin->analysis.font;
  Rounding rounding = RoundingOf(font);
  PangoGlyphString* glyphs = ShapeAlone(all, ascii->latin->analysis, rounding);
  bool oneEach = size_t(glyphs->num_glyphs) == kAsciiCount;
  GlyphSet glyphIds;
  for (int i = 0; oneEach && i < glyphs->num_glyphs; ++i) {
    oneEach = glyphs->log_clusters[i] == i && glyphs->glyphs[i].glyph <= 0xFFFF;  // no unknown-glyph box
    if (!oneEach) break;
    PangoRectangle logical;
    pango_glyph_string_extents_range(glyphs, i, i + 1, pangoFont, nullptr, &logical);
    ascii->glyphs[size_t(i)] = glyphs->glyphs[i];
    ascii->ascents[size_t(i)] = -logical.y;
    glyphIds.Add(static_cast<uint16_t>(glyphs->glyphs[i].glyph));
  }
  pango_glyph_string_free(glyphs);
  if (!oneEach) return ascii;

  // No context can reach them.
  hb_font_t* hbFont = pango_font_get_hb_font(pangoFont);
  if (!hbFont) return ascii;
  std::array<hb_feature_t, 32> features;  // the font's own, as pango shapes with them
  guint featureCount = 0;
  pango_font_get_features(pangoFont, features.data(), features.size(), &featureCount);
  for (const PangoItem* item : {ascii->latin, ascii->common})
    if (LayoutMayAct(hbFont, SegmentOf(item->analysis), std::span(features.data(), featureCount), glyphIds))
      return ascii;
  // And none does: every pair, in either script.
  if (!ShapesAsTable(*ascii, EveryPair(all), ascii->latin->analysis, rounding) ||
      !ShapesAsTable(*ascii, EveryPair(common), ascii->common->analysis, rounding))
    return ascii;
  ascii->usable = true;
  return ascii;
}

const AsciiGlyphs& AsciiGlyphsOf(const RealizedFont& font) {
  if (!font.asciiGlyphs || font.asciiGlyphs->generation != FontGeneration()) font.asciiGlyphs = CheckAscii(font);
  return *font.asciiGlyphs;
}

}  // namespace

bool ShapesAsciiAlone(const RealizedFont& font) { return AsciiGlyphsOf(font).usable; }

namespace {

// The units of a noncharacter at text[i] (1, or 2 for a pair), or 0. A
// plane's last two code points are a high surrogate ending in six 1 bits
// and a low one of U+DFFE or U+DFFF.
size_t NoncharacterAt(std::u16string_view text, size_t i) {
  char16_t c = text[i];
  if ((c >= 0xFDD0 && c <= 0xFDEF) || c >= 0xFFFE) return 1;
  bool planeEnd = c >= 0xD800 && c <= 0xDBFF && (c & 0x3F) == 0x3F && i + 1 < text.size() && text[i + 1] >= 0xDFFE &&
                  text[i + 1] <= 0xDFFF;
  return planeEnd ? 2 : 0;
}

}  // namespace

std::string DrawableUtf8(std::u16string_view text) {
  // Converted in one piece unless a noncharacter splits it (rare).
  std::string out;
  size_t start = 0;
  for (size_t i = 0; i < text.size();) {
    size_t units = NoncharacterAt(text, i);
    if (units == 0) {
      ++i;
      continue;
    }
    out += WideToUtf8(text.substr(start, i - start));
    out += "\xEF\xBF\xBD";  // U+FFFD
    i += units;
    start = i;
  }
  std::string rest = WideToUtf8(text.substr(start));
  if (out.empty()) out = std::move(rest);
  else out += rest;
  std::replace(out.begin(), out.end(), '\0', ' ');  // records padded with NULs print them as blanks
  return out;
}

TextRun::TextRun(const RealizedFont& font, const LOGFONTW& lf, std::u16string_view text, Way way) : _font(font) {
  _utf8 = DrawableUtf8(text);
  bool plain = way != Way::kLaidOut && PlainLine(lf, text);
  if (plain && way == Way::kFastest && ShapeAscii()) return;
  if (!plain || !Shape()) Lay(lf);
}

TextRun::~TextRun() {
  if (_layout) g_object_unref(_layout);
  for (PangoGlyphItem& item : _items) {
    pango_item_free(item.item);
    pango_glyph_string_free(item.glyphs);
  }
}

LONG ClampToLong(double v) {
  return static_cast<LONG>(std::clamp(v, double(std::numeric_limits<LONG>::min()), double(std::numeric_limits<LONG>::max())));
}

LONG TextRun::Width() const {
  int64_t width = _layout ? LayoutAdvance(_layout) : _width;
  return ClampToLong(std::round(double(width) / PANGO_SCALE * _font.xScale));
}

void TextRun::Draw(cairo_t* cr) const {
  cairo_save(cr);
  // The layout's top at the font's ascent above the baseline, the pen there:
  // a current point is kept in cairo's fixed point in device space, so both
  // paths set it alike and carry the rest of each position in the glyphs.
  int ascent = _ascent;
  if (_layout) ascent = pango_layout_get_baseline(_layout);
  cairo_translate(cr, 0, _font.metrics.tmAscent - double(ascent) / PANGO_SCALE);
  cairo_scale(cr, _font.xScale, 1);
  cairo_move_to(cr, 0, 0);
  if (_layout) {
    pango_cairo_show_layout(cr, _layout);
  } else {
    for (const PangoGlyphItem& item : _items) {
      cairo_move_to(cr, 0, 0);
      pango_cairo_show_glyph_item(cr, _utf8.c_str(), const_cast<PangoGlyphItem*>(&item));
    }
  }
  cairo_restore(cr);
}

bool TextRun::Drawable() const {
  for (const PangoGlyphItem& item : _items)
    if (!FontDrawable(item.item->analysis.font)) return false;
  PangoLayoutLine* line = _layout ? pango_layout_get_line_readonly(_layout, 0) : nullptr;
  for (GSList* run = line ? line->runs : nullptr; run; run = run->next)
    if (!FontDrawable(static_cast<const PangoLayoutRun*>(run->data)->item->analysis.font)) return false;
  return true;
}

bool TextRun::Glyphs(RunGlyphs& out) const {
  out.glyphs.clear();
  if (_layout) return false;
  out.font = _items.empty() ? nullptr : _items.front().item->analysis.font;
  // Draw's origin: the layout's top at the font's ascent above the baseline.
  double top = _font.metrics.tmAscent - double(_ascent) / PANGO_SCALE;
  bool first = true;
  for (const PangoGlyphItem& item : _items) {
    const PangoGlyphString* glyphs = item.glyphs;
    const char* text = _utf8.data() + item.item->offset;
    if (item.item->analysis.level % 2 != 0 || glyphs->num_glyphs != item.item->num_chars) return false;
    // Draw's positions: the pen from the item's start, plus each offset.
    int64_t pen = 0;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
      const PangoGlyphInfo& info = glyphs->glyphs[i];
      int start = glyphs->log_clusters[i];
      int end = i + 1 < glyphs->num_glyphs ? glyphs->log_clusters[i + 1] : item.item->length;
      if ((info.glyph & PANGO_GLYPH_UNKNOWN_FLAG) || info.glyph > 0xFFFF || start >= end ||
          g_utf8_next_char(text + start) != text + end)
        return false;
      double y = top + double(info.geometry.y_offset) / PANGO_SCALE;
      if (first) out.baseline = y;
      else if (y != out.baseline) return false;
      first = false;
      out.glyphs.push_back({info.glyph, g_utf8_get_char(text + start), double(pen + info.geometry.x_offset) / PANGO_SCALE});
      pen += info.geometry.width;
    }
  }
  return true;
}

// A plain line of printable ASCII from the font's glyphs, as Shape() gives
// it: one item, the glyphs on the baseline at the highest of their ascents.
bool TextRun::ShapeAscii() {
  if (_utf8.empty() || !std::all_of(_utf8.begin(), _utf8.end(), IsAscii)) return false;
  const AsciiGlyphs& ascii = AsciiGlyphsOf(_font);
  if (!ascii.usable) return false;
  int length = static_cast<int>(_utf8.size());
  PangoItem* item = pango_item_copy(std::any_of(_utf8.begin(), _utf8.end(), IsLetter) ? ascii.latin : ascii.common);
  item->offset = 0;
  item->length = length;
  item->num_chars = length;
  for (char c : _utf8) _ascent = std::max(_ascent, ascii.Ascent(c));
  PangoGlyphString* glyphs = pango_glyph_string_new();
  pango_glyph_string_set_size(glyphs, length);
  for (int i = 0; i < length; ++i) {
    PangoGlyphInfo& glyph = glyphs->glyphs[i];
    glyph = ascii.Glyph(_utf8[size_t(i)]);
    glyph.geometry.y_offset += _ascent;
    glyphs->log_clusters[i] = i;
    _width += glyph.geometry.width;
  }
  _items.push_back(PangoGlyphItem{item, glyphs, 0, 0, 0});
  return true;
}

// Items in visual order, shaped as a layout shapes the items of an unbroken
// line: the same base direction, font and position rounding. A line that
// needs more than one font is left to the layout, which aligns the runs of
// different fonts against each other.
bool TextRun::Shape() {
  PangoContext* context = MeasureContext();
  int length = static_cast<int>(_utf8.size());
  GList* logical = Itemize(context, _font.description, _utf8);
  for (GList* node = logical; node; node = node->next) {
    if (static_cast<PangoItem*>(node->data)->analysis.font != static_cast<PangoItem*>(logical->data)->analysis.font) {
      g_list_free_full(logical, reinterpret_cast<GDestroyNotify>(pango_item_free));
      return false;
    }
  }
  GList* visual = pango_reorder_items(logical);
  g_list_free(logical);
  Rounding rounding = RoundingOf(_font);
  for (GList* node = visual; node; node = node->next) {
    auto* item = static_cast<PangoItem*>(node->data);
    PangoGlyphString* glyphs = pango_glyph_string_new();
    pango_shape_with_flags(_utf8.data() + item->offset, item->length, _utf8.data(), length, &item->analysis, glyphs,
                           rounding.flags);
    Round(glyphs, rounding);
    PangoRectangle extents;
    pango_glyph_string_extents(glyphs, item->analysis.font, nullptr, &extents);
    _ascent = std::max(_ascent, -extents.y);
    _items.push_back(PangoGlyphItem{item, glyphs, 0, 0, 0});
  }
  g_list_free(visual);
  // Each item after the ones before it, on the line's baseline.
  for (PangoGlyphItem& item : _items) {
    for (int i = 0; i < item.glyphs->num_glyphs; ++i) {
      PangoGlyphGeometry& geometry = item.glyphs->glyphs[i].geometry;
      geometry.x_offset = static_cast<PangoGlyphUnit>(
          std::clamp<int64_t>(geometry.x_offset + _width, std::numeric_limits<PangoGlyphUnit>::min(),
                              std::numeric_limits<PangoGlyphUnit>::max()));
      geometry.y_offset += _ascent;
    }
    _width += AdvanceOf(item.glyphs);
  }
  return true;
}

// pango puts a tab at the first of its stops (every eight blanks from the
// line's start, counted in an int of pango units) that lies a blank or more
// beyond the pen. Near the end of the int's range the stops wrap round, and
// that search can go on for billions of steps. A line that may come within
// half of the range (over a million pixels) lays its tabs out as blanks.
bool TextRun::TabsMayOverrun(const LOGFONTW& lf, size_t tabs) const {
  constexpr double kLimit = std::numeric_limits<int>::max() / 2;
  // At first a bound: no glyph is 16 ems wide, no character less than a byte.
  if (double(_utf8.size()) * 16 * _font.emPixels * PANGO_SCALE < kLimit) return false;
  std::string blanks = _utf8;
  std::replace(blanks.begin(), blanks.end(), '\t', ' ');
  PangoLayout* layout = NewLayout(lf);
  pango_layout_set_text(layout, blanks.data(), static_cast<int>(blanks.size()));
  double width = double(LayoutAdvance(layout));
  pango_layout_set_text(layout, " ", 1);
  double blank = double(LayoutAdvance(layout));
  g_object_unref(layout);
  return width + double(tabs) * 9 * blank >= kLimit;  // a tab spans eight blanks and up to one more
}

PangoLayout* TextRun::NewLayout(const LOGFONTW& lf) const {
  PangoLayout* layout = pango_layout_new(_font.xScale == 1 ? MeasureContext() : UnroundedContext());
  pango_layout_set_font_description(layout, _font.description);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  if (lf.lfUnderline || lf.lfStrikeOut) {
    PangoAttrList* attributes = pango_attr_list_new();
    if (lf.lfUnderline) pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (lf.lfStrikeOut) pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(layout, attributes);
    pango_attr_list_unref(attributes);
  }
  return layout;
}

void TextRun::Lay(const LOGFONTW& lf) {
  size_t tabs = size_t(std::count(_utf8.begin(), _utf8.end(), '\t'));
  if (tabs > 0 && TabsMayOverrun(lf, tabs)) std::replace(_utf8.begin(), _utf8.end(), '\t', ' ');
  _layout = NewLayout(lf);
  pango_layout_set_text(_layout, _utf8.data(), static_cast<int>(_utf8.size()));
  Round(_layout, RoundingOf(_font));
}

}  // namespace win::gdi
