// A line of text shaped directly or laid out by pango (see textrun.h).
#include "platform/gdi/textrun.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/codepage.h"

namespace win::gdi {

namespace {

// The glyphs' advances, in 64 bits (pango_glyph_string_get_width adds them
// in an int).
int64_t AdvanceOf(const PangoGlyphString* glyphs) {
  int64_t width = 0;
  for (int i = 0; i < glyphs->num_glyphs; ++i) width += glyphs->glyphs[i].geometry.width;
  return width;
}

bool PlainLine(const LOGFONTW& lf, std::u16string_view text) {
  if (lf.lfUnderline || lf.lfStrikeOut) return false;
  for (char16_t c : text)
    if ((c != 0 && c < 0x20) || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return false;
  return true;
}

}  // namespace

TextRun::TextRun(const RealizedFont& font, const LOGFONTW& lf, std::u16string_view text, bool viaLayout)
    : _font(font) {
  _utf8 = WideToUtf8(text);
  // pango takes no NUL inside a text; records padded with NULs print them as blanks.
  std::replace(_utf8.begin(), _utf8.end(), '\0', ' ');
  if (viaLayout || !PlainLine(lf, text) || !Shape()) Lay(lf);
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
  int64_t width = _width;
  if (_layout) {
    width = 0;
    PangoLayoutLine* line = pango_layout_get_line_readonly(_layout, 0);  // one line: single paragraph mode
    for (GSList* run = line ? line->runs : nullptr; run; run = run->next)
      width += AdvanceOf(static_cast<const PangoLayoutRun*>(run->data)->glyphs);
  }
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

// Items in visual order, shaped as a layout shapes the items of an unbroken
// line: the same base direction, font and position rounding. A line that
// needs more than one font is left to the layout, which aligns the runs of
// different fonts against each other.
bool TextRun::Shape() {
  PangoContext* context = MeasureContext();
  int length = static_cast<int>(_utf8.size());
  // The base direction a layout takes: that of the first strong character.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  PangoDirection direction = pango_find_base_dir(_utf8.data(), length);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (direction == PANGO_DIRECTION_NEUTRAL) direction = pango_context_get_base_dir(context);
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_font_desc_new(_font.description));
  GList* logical = pango_itemize_with_base_dir(context, direction, _utf8.data(), 0, length, attributes, nullptr);
  pango_attr_list_unref(attributes);
  for (GList* node = logical; node; node = node->next) {
    if (static_cast<PangoItem*>(node->data)->analysis.font != static_cast<PangoItem*>(logical->data)->analysis.font) {
      g_list_free_full(logical, reinterpret_cast<GDestroyNotify>(pango_item_free));
      return false;
    }
  }
  GList* visual = pango_reorder_items(logical);
  g_list_free(logical);
  PangoShapeFlags flags =
      pango_context_get_round_glyph_positions(context) ? PANGO_SHAPE_ROUND_POSITIONS : PANGO_SHAPE_NONE;
  for (GList* node = visual; node; node = node->next) {
    auto* item = static_cast<PangoItem*>(node->data);
    PangoGlyphString* glyphs = pango_glyph_string_new();
    pango_shape_with_flags(_utf8.data() + item->offset, item->length, _utf8.data(), length, &item->analysis, glyphs,
                           flags);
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

void TextRun::Lay(const LOGFONTW& lf) {
  _layout = pango_layout_new(MeasureContext());
  pango_layout_set_font_description(_layout, _font.description);
  pango_layout_set_single_paragraph_mode(_layout, TRUE);
  if (lf.lfUnderline || lf.lfStrikeOut) {
    PangoAttrList* attributes = pango_attr_list_new();
    if (lf.lfUnderline) pango_attr_list_insert(attributes, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    if (lf.lfStrikeOut) pango_attr_list_insert(attributes, pango_attr_strikethrough_new(TRUE));
    pango_layout_set_attributes(_layout, attributes);
    pango_attr_list_unref(attributes);
  }
  pango_layout_set_text(_layout, _utf8.data(), static_cast<int>(_utf8.size()));
}

}  // namespace win::gdi
