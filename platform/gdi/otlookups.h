// Whether a font's OpenType layout can act on a run of text made only of a
// given set of glyphs: the check behind shaping such text one glyph at a time.
//
// Contract:
// - Only the lookups that HarfBuzz's shape plan for the given segment
//   properties and features applies are read (the font's variation
//   coordinates included).
// - A lookup may act when one of its subtables could start a match at one of
//   the glyphs: the coverage of the glyph a match starts at holds one of
//   them.
// - In doubt the answer is "may act": a table or lookup that cannot be read,
//   a subtable type or format unknown here, and a face with a table HarfBuzz
//   shapes with besides GSUB and GPOS ('kern', 'morx', 'mort', 'kerx',
//   'trak').
#pragma once

#include <hb.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace win::gdi {

// Glyph ids of one face (OpenType glyph ids are 16-bit).
class GlyphSet {
 public:
  void Add(uint16_t glyph) {
    auto at = std::lower_bound(_sorted.begin(), _sorted.end(), glyph);
    if (at == _sorted.end() || *at != glyph) _sorted.insert(at, glyph);
  }
  bool Has(uint16_t glyph) const { return std::binary_search(_sorted.begin(), _sorted.end(), glyph); }
  // Whether one of them lies in [first, last].
  bool HasIn(uint16_t first, uint16_t last) const {
    auto at = std::lower_bound(_sorted.begin(), _sorted.end(), first);
    return at != _sorted.end() && *at <= last;
  }

 private:
  std::vector<uint16_t> _sorted;
};

bool LayoutMayAct(hb_font_t* font, const hb_segment_properties_t& properties, std::span<const hb_feature_t> features,
                  const GlyphSet& glyphs);

// Whether lookup `index` of a GSUB table (a GPOS table with `gpos`) could
// start a match at one of the glyphs, by the rules above.
bool LookupMayMatch(std::span<const uint8_t> table, bool gpos, unsigned int index, const GlyphSet& glyphs);

}  // namespace win::gdi
