// Benchmark (not a test): one font reduced to the glyphs of a text job, as
// the PDF writer embeds each font it used once per document.
//
//   build/release/tests/fontsubset_benchmark [font family] [runs]
//
// The glyphs are those of printable ASCII and a few accented capitals (which
// are composite glyphs in the Liberation fonts), about 100. Printed: the
// font's size, the subset's size, and the best and the median time of the
// runs (1000 by default).
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fontfiles.h"
#include "platform/gdi/fontsubset.h"

int main(int argc, char** argv) {
  const char* family = argc > 1 ? argv[1] : "Liberation Sans";
  int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  std::string path = fontfiles::MatchFont(family);
  std::vector<uint8_t> file = fontfiles::ReadFile(path);

  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) || FT_New_Memory_Face(library, file.data(), FT_Long(file.size()), 0, &face)) {
    std::fprintf(stderr, "fontsubset_benchmark: cannot read %s\n", path.c_str());
    return 1;
  }
  std::vector<uint16_t> glyphs;
  for (char32_t c = 0x20; c < 0x7F; ++c) glyphs.push_back(uint16_t(FT_Get_Char_Index(face, c)));
  for (char32_t c : std::u32string(U"\u00c1\u00c9\u00d1\u00d6\u00dc")) glyphs.push_back(uint16_t(FT_Get_Char_Index(face, c)));
  FT_Done_Face(face);
  FT_Done_FreeType(library);

  std::vector<double> micros;
  std::vector<uint8_t> out;
  for (int run = 0; run < runs; ++run) {
    out.clear();
    auto start = std::chrono::steady_clock::now();
    bool made = win::gdi::SubsetTrueType(file, 0, glyphs, out);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    if (!made) {
      std::fprintf(stderr, "fontsubset_benchmark: %s has no TrueType outlines\n", path.c_str());
      return 1;
    }
  }
  std::sort(micros.begin(), micros.end());
  std::printf("%s: %zu KiB, %zu glyphs asked -> subset of %zu KiB; best %.0f us, median %.0f us (%d runs)\n",
              path.c_str(), file.size() / 1024, glyphs.size(), out.size() / 1024, micros.front(),
              micros[micros.size() / 2], runs);
  return 0;
}
