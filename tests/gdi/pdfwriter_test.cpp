// The PDF writer of text documents, read back with poppler: glyphs land at
// the positions given (whatever their spacing), a glyph keeps the one
// character it shows, fonts without TrueType outlines are refused and a
// failed write is reported.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/pdfwriter.h"
#include "tests/support/command_output.h"

using win::gdi::PdfGlyph;
using win::gdi::PdfWriter;

namespace {

using testsupport::CommandOutput;

// Builds a harfbuzz face from the file fontconfig matches for the family. With no match the path
// is empty, the blob is harfbuzz's empty one, and the face has no tables. The blob is released at
// once because the face holds its own reference.
hb_face_t* FaceOf(const char* family) {
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* file = nullptr;
  std::string path;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) path = reinterpret_cast<char*>(file);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  hb_blob_t* blob = hb_blob_create_from_file(path.c_str());
  hb_face_t* face = hb_face_create(blob, 0);
  hb_blob_destroy(blob);
  return face;
}

// Glyph id of c in the face's cmap, or 0 (.notdef) when the font maps none, since glyph starts at
// 0.
uint16_t GlyphOf(hb_face_t* face, char32_t c) {
  hb_font_t* font = hb_font_create(face);
  hb_codepoint_t glyph = 0;
  hb_font_get_nominal_glyph(font, c, &glyph);
  hb_font_destroy(font);
  return static_cast<uint16_t>(glyph);
}

class PdfWriterTest : public ::testing::Test {
 protected:
  // mkstemps keeps the last 4 characters, ".pdf", and replaces the six X's, so each run writes its
  // own file; the FILE takes over the descriptor.
  void SetUp() override {
    char name[] = "/tmp/vnt-pdfwriter-XXXXXX.pdf";
    int fd = mkstemps(name, 4);
    ASSERT_GE(fd, 0);
    _path = name;
    _file = fdopen(fd, "wb");
    _face = FaceOf("Liberation Sans");
  }
  // A test that closes _file itself sets it to null, so it is not closed twice here; the file is
  // unlinked in every case.
  void TearDown() override {
    if (_file) std::fclose(_file);
    hb_face_destroy(_face);
    unlink(_path.c_str());
  }
  // Each letter of `letters` alone, separated by spaces, at the positions given.
  std::vector<PdfGlyph> Spaced(const std::string& letters, const std::vector<double>& at) {
    // at needs two entries per letter: letter i goes at at[2 * i] and the space after it at at[2 *
    // i + 1]. With "ABCD" and even, A lands at 10, B at 24, C at 38 and D at 52.
    std::vector<PdfGlyph> glyphs;
    for (size_t i = 0; i < letters.size(); ++i) {
      glyphs.push_back({GlyphOf(_face, char32_t(letters[i])), char32_t(letters[i]), at[2 * i]});
      glyphs.push_back({GlyphOf(_face, U' '), U' ', at[2 * i + 1]});
    }
    return glyphs;
  }
  std::string _path;
  FILE* _file = nullptr;
  hb_face_t* _face = nullptr;
};

TEST_F(PdfWriterTest, GlyphsLandWhereTheyArePlaced) {
  PdfWriter writer(_file);
  int font = writer.Font(_face);
  ASSERT_GE(font, 0);
  // Spacings wider and narrower than the font's, and uneven ones; a font
  // stretched to twice its width; and a second run of other spacing.
  const std::vector<double> even = {10, 17, 24, 31, 38, 45, 52, 59};
  // Gaps between origins here run from 0.75 to 138.75, all different.
  const std::vector<double> uneven = {10, 30.5, 31.25, 60, 61.003, 62, 200.75, 230};
  writer.BeginPage(300, 200);
  writer.ShowGlyphs(font, 10, 10, 20, Spaced("ABCD", even), 0);
  writer.ShowGlyphs(font, 10, 10, 50, Spaced("WXYZ", uneven), 0x0000FF);
  writer.ShowGlyphs(font, 20, 10, 80, Spaced("MN", {5, 40, 41, 90}), 0);
  writer.FillRect(10, 100, 50, 20, 0x00FFFF);
  ASSERT_TRUE(writer.EndPage());
  ASSERT_TRUE(writer.Finish("Placed \u00E9", "test"));
  // Closed before poppler reads the file so buffered output reaches it; null keeps TearDown from
  // closing it again.
  std::fclose(_file);
  _file = nullptr;

  std::string words = CommandOutput("pdftotext -bbox '" + _path + "' -");
  struct Expected {
    const char* word;
    double x;
  } expected[] = {{"A", 10}, {"B", 24}, {"C", 38}, {"D", 52}, {"W", 10}, {"X", 31.25},
                  {"Y", 61.003}, {"Z", 200.75}, {"M", 5}, {"N", 41}};
  for (const Expected& e : expected) {
    size_t at = words.find(std::string(">") + e.word + "</word>");
    ASSERT_NE(at, std::string::npos) << e.word << "\n" << words;
    // pdftotext -bbox writes <word xMin="..." ...>text</word>. Searching back from the word finds
    // its own xMin, and 6 skips the six characters of xMin=".
    size_t start = words.rfind("xMin=\"", at) + 6;
    // Within a thousandth of a point, so 61.003 must not come back as 61.
    EXPECT_NEAR(std::atof(words.c_str() + start), e.x, 0.001) << e.word;
  }
  std::string info = CommandOutput("pdfinfo '" + _path + "'");
  EXPECT_NE(info.find("Title:           Placed \u00E9\n"), std::string::npos) << info;
  // A subset font's PDF name carries a tag ending in '+', so this checks that an embedded subset
  // of Liberation Sans is present.
  EXPECT_NE(CommandOutput("pdffonts '" + _path + "'").find("+LiberationSans "), std::string::npos);
}

TEST_F(PdfWriterTest, AGlyphShowsOneCharacter) {
  PdfWriter writer(_file);
  int font = writer.Font(_face);
  uint16_t space = GlyphOf(_face, U' ');
  EXPECT_TRUE(writer.CanShow(font, space, U' '));
  EXPECT_TRUE(writer.CanShow(font, space, U'\u00A0'));
  writer.BeginPage(100, 100);
  PdfGlyph glyph{space, U' ', 10};
  writer.ShowGlyphs(font, 10, 10, 10, {&glyph, 1}, 0);
  // Once shown as ' ', the space glyph is bound to that one character, so U+00A0 is refused; a
  // glyph id the font lacks is refused whatever the character.
  EXPECT_TRUE(writer.CanShow(font, space, U' '));
  EXPECT_FALSE(writer.CanShow(font, space, U'\u00A0'));
  EXPECT_FALSE(writer.CanShow(font, 65535, U'x'));
  // Registering the same face again returns its first index rather than a second font.
  EXPECT_EQ(writer.Font(_face), font);
}

TEST_F(PdfWriterTest, FontsWithoutTrueTypeOutlinesAreRefused) {
  PdfWriter writer(_file);
  // A face over the empty blob has no tables, hence no glyf outlines to embed.
  hb_face_t* empty = hb_face_create(hb_blob_get_empty(), 0);
  EXPECT_EQ(writer.Font(empty), -1);
  hb_face_destroy(empty);
}

TEST_F(PdfWriterTest, AFailedWriteIsReported) {
  // Every write to /dev/full fails with no space left on the device.
  FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  {
    PdfWriter writer(full);
    int font = writer.Font(_face);
    for (int page = 0; page < 20; ++page) {
      writer.BeginPage(300, 200);
      writer.ShowGlyphs(font, 10, 10, 20, Spaced("ABCD", {10, 17, 24, 31, 38, 45, 52, 59}), 0);
      writer.EndPage();
    }
    EXPECT_FALSE(writer.Finish("Full", "test"));
    EXPECT_TRUE(writer.writeFailed());
  }
  std::fclose(full);
}

}  // namespace
