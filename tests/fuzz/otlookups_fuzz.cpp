// The font layout check reading a GSUB or GPOS table: no crash, no read
// outside the table, and more glyphs never make a lookup that may match one
// that cannot.
//
// Input: a byte (bit 0: GPOS), the lookup's index (two bytes, big-endian),
// eight bytes naming glyphs 0 to 63 (a bit each), then the table.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz_support.h"
#include "platform/gdi/otlookups.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::PrivateProcess();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kHead = 11;
  if (size < kHead) return 0;
  bool gpos = data[0] & 1;
  unsigned int index = unsigned(data[1]) << 8 | data[2];
  win::gdi::GlyphSet glyphs;
  for (size_t bit = 0; bit < 64; ++bit)
    if (data[3 + bit / 8] & (1u << (bit % 8))) glyphs.Add(static_cast<uint16_t>(bit));
  std::span<const uint8_t> table(data + kHead, size - kHead);
  bool some = win::gdi::LookupMayMatch(table, gpos, index, glyphs);
  win::gdi::GlyphSet more = glyphs;
  for (size_t glyph = 64; glyph < 1024; ++glyph) more.Add(static_cast<uint16_t>(glyph));
  if (some && !win::gdi::LookupMayMatch(table, gpos, index, more)) abort();
  return 0;
}
