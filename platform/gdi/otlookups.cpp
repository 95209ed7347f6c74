// The lookups of a shape plan against a set of glyphs (see otlookups.h).
#include "platform/gdi/otlookups.h"

#include <hb-ot.h>

#include <cstddef>
#include <cstdint>

namespace win::gdi {

namespace {

// Big-endian reads inside one table; a read past its end fails.
class TableReader {
 public:
  explicit TableReader(std::span<const uint8_t> table) : _data(table.data()), _size(table.size()) {}
  bool U16(size_t at, uint16_t& value) const {
    if (at > _size || _size - at < 2) return false;
    value = static_cast<uint16_t>(_data[at] << 8 | _data[at + 1]);
    return true;
  }
  bool U32(size_t at, uint32_t& value) const {
    uint16_t high, low;
    if (!U16(at, high) || !U16(at + 2, low)) return false;
    value = uint32_t(high) << 16 | low;
    return true;
  }
  // The table offset of the Offset16 at `at`, relative to `base`.
  bool Offset16(size_t base, size_t at, size_t& target) const {
    uint16_t offset;
    if (!U16(at, offset)) return false;
    target = base + offset;
    return true;
  }

 private:
  const uint8_t* _data = nullptr;
  size_t _size = 0;
};

// Whether the coverage table at `at` holds one of the glyphs (also when it
// cannot be read).
bool CoverageMeets(const TableReader& table, size_t at, const GlyphSet& glyphs) {
  uint16_t format, count;
  if (!table.U16(at, format) || !table.U16(at + 2, count)) return true;
  for (size_t i = 0; i < count; ++i) {
    if (format == 1) {
      uint16_t glyph;
      if (!table.U16(at + 4 + 2 * i, glyph)) return true;
      if (glyphs.Has(glyph)) return true;
    } else if (format == 2) {
      uint16_t first, last;
      if (!table.U16(at + 4 + 6 * i, first) || !table.U16(at + 6 + 6 * i, last)) return true;
      if (glyphs.HasIn(first, last)) return true;
    } else {
      return true;
    }
  }
  return false;
}

// Whether a subtable of the lookup type could start a match at one of the
// glyphs.
bool SubtableMayMatch(const TableReader& table, bool gpos, uint16_t type, size_t at, const GlyphSet& glyphs) {
  const uint16_t extension = gpos ? 9 : 7, context = gpos ? 7 : 5, chainedContext = gpos ? 8 : 6;
  uint16_t format;
  if (!table.U16(at, format)) return true;
  if (type == extension) {
    uint16_t extendedType;
    uint32_t offset;
    if (format != 1 || !table.U16(at + 2, extendedType) || !table.U32(at + 4, offset) || extendedType == extension)
      return true;
    return SubtableMayMatch(table, gpos, extendedType, at + offset, glyphs);
  }
  // Formats 1 and 2 of every type start with the coverage of the glyph a
  // match starts at; format 3 of the contextual types has a coverage per
  // position of the match, after those of the backtrack where it has one.
  if (type < 1 || type > 8) return true;
  size_t first = at + 2;
  uint16_t inputs = 1, backtrack = 0;
  if (format == 3 && type == context) {
    if (!table.U16(at + 2, inputs)) return true;
    first = at + 6;
  } else if (format == 3 && type == chainedContext) {
    if (!table.U16(at + 2, backtrack) || !table.U16(at + 4 + 2 * size_t(backtrack), inputs)) return true;
    first = at + 4 + 2 * size_t(backtrack) + 2;
  } else if (format != 1 && format != 2) {
    return true;
  }
  size_t coverage;
  return inputs == 0 || !table.Offset16(at, first, coverage) || CoverageMeets(table, coverage, glyphs);
}

}  // namespace

bool LookupMayMatch(std::span<const uint8_t> bytes, bool gpos, unsigned int index, const GlyphSet& glyphs) {
  TableReader table(bytes);
  size_t lookupList, lookup;
  uint16_t lookupCount, type, subtableCount;
  if (!table.Offset16(0, 8, lookupList) || !table.U16(lookupList, lookupCount) || index >= lookupCount) return true;
  if (!table.Offset16(lookupList, lookupList + 2 + 2 * size_t(index), lookup)) return true;
  if (!table.U16(lookup, type) || !table.U16(lookup + 4, subtableCount)) return true;
  for (size_t i = 0; i < subtableCount; ++i) {
    size_t subtable;
    if (!table.Offset16(lookup, lookup + 6 + 2 * i, subtable)) return true;
    if (SubtableMayMatch(table, gpos, type, subtable, glyphs)) return true;
  }
  return false;
}

namespace {

bool HasTable(hb_face_t* face, const char* tag) {
  hb_blob_t* blob = hb_face_reference_table(face, hb_tag_from_string(tag, 4));
  bool present = hb_blob_get_length(blob) > 0;
  hb_blob_destroy(blob);
  return present;
}

}  // namespace

bool LayoutMayAct(hb_font_t* font, const hb_segment_properties_t& properties, std::span<const hb_feature_t> features,
                  const GlyphSet& glyphs) {
  hb_face_t* face = hb_font_get_face(font);
  for (const char* tag : {"kern", "morx", "mort", "kerx", "trak"})
    if (HasTable(face, tag)) return true;
  unsigned int coordCount = 0;
  const int* coords = hb_font_get_var_coords_normalized(font, &coordCount);
  hb_shape_plan_t* plan = hb_shape_plan_create_cached2(face, &properties, features.data(),
                                                       static_cast<unsigned int>(features.size()), coords, coordCount,
                                                       nullptr);
  bool mayAct = false;
  for (hb_tag_t tag : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
    hb_set_t* lookups = hb_set_create();
    hb_ot_shape_plan_collect_lookups(plan, tag, lookups);
    hb_blob_t* blob = hb_face_reference_table(face, tag);
    unsigned int length = 0;
    const char* data = hb_blob_get_data(blob, &length);
    std::span<const uint8_t> table(reinterpret_cast<const uint8_t*>(data), data ? length : 0);
    hb_codepoint_t index = HB_SET_VALUE_INVALID;
    while (!mayAct && hb_set_next(lookups, &index))
      mayAct = LookupMayMatch(table, tag == HB_OT_TAG_GPOS, index, glyphs);
    hb_blob_destroy(blob);
    hb_set_destroy(lookups);
  }
  hb_shape_plan_destroy(plan);
  return mayAct;
}

}  // namespace win::gdi
