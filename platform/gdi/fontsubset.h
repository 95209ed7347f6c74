// A TrueType font reduced to the glyphs a print job used, for embedding in a
// PDF as a CIDFontType2 with the identity CID-to-glyph map: glyph numbers and
// metrics stay those of the original font, only the outlines of the glyphs
// not used are emptied.
//
// Contract:
// - the output is an sfnt holding 'head', 'hhea', 'maxp', 'hmtx', 'loca' and
//   'glyf', plus 'cvt ', 'fpgm', 'prep', 'name' and 'OS/2' copied when the
//   font has them, and a 'post' of version 3.0 (no glyph names); no 'cmap';
// - the kept outlines are the original bytes; the loca format is the one
//   'head' states (long only when the kept outlines outgrow short offsets);
// - the input is read as untrusted bytes: every offset and length is checked
//   before use, and nothing is allocated beyond what the file's own size
//   accounts for;
// - pure function of its arguments, safe to call from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace win::gdi {

// The TrueType font of `file` (a .ttf/.otf with TrueType outlines, or face
// `faceIndex` of a .ttc collection) reduced to `glyphs` (any order, duplicates
// allowed) and the components their composite glyphs use: every other
// glyph keeps its number and metrics but has an empty outline. Glyph 0 is
// always kept. False (out untouched) for a font without TrueType outlines
// (no 'glyf'/'loca', e.g. CFF), a face index out of range, or a damaged font.
bool SubsetTrueType(std::span<const uint8_t> file, uint32_t faceIndex, std::span<const uint16_t> glyphs,
                    std::vector<uint8_t>& out);

}  // namespace win::gdi
