// Font files through the subsetter of the PDF font embedding: no crash, no
// read outside the file, no allocation out of proportion to it; a subset it
// makes sums to the sfnt checksum magic, and subsetting that subset again
// with the same glyphs gives the same bytes.
//
// Input: the face index (a byte, 0 to 3), the count of glyph numbers (a
// byte), the numbers (2 bytes each, low byte first), then the font.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "platform/gdi/fontsubset.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::PrivateProcess();
  return 0;
}

namespace {

uint32_t WholeSum(const std::vector<uint8_t>& font) {
  uint32_t sum = 0;
  for (size_t i = 0; i < font.size(); i += 4) {
    uint32_t word = 0;
    for (size_t b = 0; b < 4; ++b) word = word << 8 | (i + b < font.size() ? font[i + b] : 0);
    sum += word;
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Cursor cursor(data, size);
  uint32_t face = cursor.Byte() % 4;
  std::vector<uint16_t> glyphs(cursor.Byte());
  for (uint16_t& g : glyphs) g = cursor.U16();
  auto rest = cursor.Rest();
  std::vector<uint8_t> font(rest.begin(), rest.end());  // exactly the font's bytes

  std::vector<uint8_t> out;
  if (!win::gdi::SubsetTrueType(font, face, glyphs, out)) {
    if (!out.empty()) std::abort();  // untouched
    return 0;
  }
  // Each table it writes is one the font holds, or the rebuilt 'loca' (up to
  // twice a short one) and 'glyf' (padding added); tables of the font may
  // overlap one another.
  if (out.size() > 16 * font.size() + 4096) std::abort();
  if (WholeSum(out) != 0xB1B0AFBA) std::abort();
  std::vector<uint8_t> again;
  if (!win::gdi::SubsetTrueType(out, 0, glyphs, again) || again != out) std::abort();
  return 0;
}
