// A line shaped directly must come out exactly as a pango layout of it would:
// the same width and the same PDF (glyphs, positions, embedded text), for
// every kind of line a print job writes: mixed directions, font fallback,
// combining marks, characters beyond the basic plane, records padded with
// NULs.
#include <gtest/gtest.h>

#include <cairo-pdf.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/textrun.h"

using namespace win;

namespace {

struct Line {
  const char* name;
  std::u16string text;
};

const Line kLines[] = {
    {"latin", u"Page 1 line 1  The quick brown fox jumps over the lazy dog 0123456789"},
    {"accents", u"e\u0301te\u0301 \u00c5ngstr\u00f6m \u0153uvre"},
    {"hebrew_inside_latin", u"total \u05e9\u05dc\u05d5\u05dd 123 end"},
    {"hebrew_first", u"\u05e9\u05dc\u05d5\u05dd abc 42"},
    {"arabic", u"\u0645\u0631\u062d\u0628\u0627 2024"},
    {"cjk_fallback", u"\u65e5\u672c\u8a9e text"},
    {"beyond_basic_plane", u"A\xD83D\xDE00" u"B"},
    {"neutral_only", u"1234 -- 5678."},
    {"nul_padded", std::u16string(u"ab\0\0cd", 6)},
    {"empty", u""},
};

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The whole PDF of one page with the run drawn at a fractional origin (as a
// printer's margins give), in device pixels of 600 dpi.
std::string Pdf(const gdi::TextRun& run) {
  std::string pdf;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(Append, &pdf, 595, 842);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, "2020-01-01T00:00:00Z");
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 72.0 / 600, 72.0 / 600);
  cairo_translate(cr, 100.3, 250.7);
  run.Draw(cr);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return pdf;
}

// A font selected on the DC and realized, while it lives.
struct SelectedFont {
  SelectedFont(HDC dc, const char16_t* face, int height, int width, int weight = FW_NORMAL, bool italic = false)
      : dc(dc), font(CreateFontW(height, width, 0, 0, weight, italic, 0, 0, 0, 0, 0, 0, 0, face)) {
    SelectObject(dc, font);
    if (auto target = gdi::FindDc(dc)) {
      realized = gdi::CurrentFont(*target);
      lf = &target->fontObject->logFont;
    }
  }
  ~SelectedFont() {
    SelectObject(dc, GetStockObject(DEVICE_DEFAULT_FONT));
    DeleteObject(font);
  }
  HDC dc;
  HFONT font;
  std::shared_ptr<gdi::RealizedFont> realized;
  const LOGFONTW* lf = nullptr;
};

class TextRunTest : public ::testing::TestWithParam<const char16_t*> {};

// A printer's information context at 600 dpi, or at a resolution whose
// pixels are not square (glyphs placed at whole horizontal pixels).
HDC InformationContext(int dpiX = 0, int dpiY = 0) {
  PrinterPage page;
  page.dpiX = dpiX;
  page.dpiY = dpiY;
  return CreatePrinterDC(u"textrun", page, true);
}

TEST_P(TextRunTest, ShapedDirectlyAsALayoutWould) {
  for (auto [dpiX, dpiY] : {std::pair{0, 0}, std::pair{60, 72}, std::pair{1200, 600}}) {
    HDC dc = InformationContext(dpiX, dpiY);
    // A stretched font too: its width scales the drawing and the advance.
    for (int width : {0, 70}) {
      SelectedFont font(dc, GetParam(), -83, width);
      ASSERT_TRUE(font.realized);
      for (const Line& line : kLines) {
        SCOPED_TRACE(std::string(line.name) + ", width " + std::to_string(width) + ", " + std::to_string(dpiX) + "x" +
                     std::to_string(dpiY));
        gdi::TextRun direct(*font.realized, *font.lf, line.text);
        gdi::TextRun laidOut(*font.realized, *font.lf, line.text, gdi::TextRun::Way::kLaidOut);
        EXPECT_EQ(direct.Width(), laidOut.Width());
        EXPECT_TRUE(Pdf(direct) == Pdf(laidOut));
      }
    }
    DeleteDC(dc);
  }
}

INSTANTIATE_TEST_SUITE_P(Faces, TextRunTest, ::testing::Values(u"Courier New", u"Arial", u"MS Mincho"));

// The faces a line's characters fall back to, left to right, one a run of them.
std::vector<std::string> FallbackFaces(const gdi::TextRun& run) {
  std::vector<std::string> faces;
  for (const PangoGlyphItem& item : run.Items()) {
    PangoFontDescription* described = pango_font_describe(item.item->analysis.font);
    std::string family = pango_font_description_get_family(described);
    pango_font_description_free(described);
    if (faces.empty() || faces.back() != family) faces.push_back(family);
  }
  return faces;
}

// Letters the Latin faces lack fall back by the language of the ANSI code
// page: Japanese to a Japanese face, Chinese to a Chinese one, each line in
// one face.
TEST(FallbackTest, FollowsTheLanguageOfTheCodePage) {
  struct Case {
    UINT codePage;
    std::u16string text;
    std::vector<std::string> faces;
  };
  const Case kCases[] = {
      {932, u"日本語の直骨", {"IPAGothic"}},                       // 日本語の直骨
      {936, u"这是我们的", {"WenQuanYi Micro Hei Mono"}},              // 这是我们的
      {950, u"這是我們的", {"WenQuanYi Micro Hei Mono"}},              // 這是我們的
      {949, u"안녕하세요", {"WenQuanYi Micro Hei Mono"}},              // 안녕하세요
      {874, u"สวัสดี", {"Tlwg Typewriter"}},                 // สวัสดี
  };
  UINT before = GetACP();
  HDC dc = InformationContext();
  {
    SelectedFont font(dc, u"Courier New", -83, 0);
    ASSERT_TRUE(font.realized);
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.codePage);
      SetACP(c.codePage);
      EXPECT_EQ(FallbackFaces(gdi::TextRun(*font.realized, *font.lf, c.text)), c.faces);
    }
  }
  // Thai in the proportional faces takes a proportional face.
  SetACP(874);
  for (const char16_t* face : {u"Arial", u"Times New Roman"}) {
    SelectedFont font(dc, face, -83, 0);
    ASSERT_TRUE(font.realized);
    EXPECT_EQ(FallbackFaces(gdi::TextRun(*font.realized, *font.lf, u"สวัสดี")), std::vector<std::string>{"Loma"});
  }
  SetACP(before);
  DeleteDC(dc);
}

// Combining marks of the scripts of the ANSI code pages, in the fonts
// fallback picks under each code page: every mark's ink lies over the letter
// it belongs to. A mark takes no room, so only where it is drawn shows a face
// that puts it over the next letter (a terminal face draws each mark into a
// cell of its own, as Tlwg Mono does).
TEST(CombiningMarkTest, EachMarkIsInkedOverItsLetter) {
  struct Case {
    UINT codePage;
    const char* name;
    std::string record;  // in the code page's bytes, as a record arrives
  };
  const Case kCases[] = {
      {874, "Thai", "\xca\xc7\xd1\xca\xb4\xd5"},                              // สวัสดี
      {874, "Thai stacked", "\xb7\xd5\xe8\xb9\xd5\xe8\xbc\xd9\xe9\xe3\xcb\xad\xe8"},  // ที่นี่ผู้ใหญ่
      {874, "Thai apart", "\xa1\xd5 \xb9\xe9 \xbb\xe8 \xbc\xd9\xe9 \xb7\xd5\xe8 \xb9\xe9\xd3"},  // กี น้ ป่ ผู้ ที่ น้ำ
      {1255, "Hebrew", "\xf9\xc8\xd1\xec\xe5\xc9\xed"},                       // שָׁלוֹם
      {1256, "Arabic", "\xe3\xf3\xd1\xfa\xcd\xf3\xc8\xf0\xc7"},               // مَرْحَبًا
      // Tones on letters without a precomposed form stay marks.
      {1258, "Vietnamese", "Ti\xea\xecng Vi\xea\xf2t \xd0\xec q\xde"},
  };
  const char16_t* kFaces[] = {u"Courier New", u"Arial", u"Times New Roman"};
  UINT before = GetACP();
  for (auto [dpiX, dpiY] : {std::pair{600, 600}, std::pair{1200, 600}, std::pair{60, 72}}) {
    HDC dc = InformationContext(dpiX, dpiY);
    for (const char16_t* face : kFaces) {
      SelectedFont font(dc, face, -83, 0);
      ASSERT_TRUE(font.realized);
      for (const Case& c : kCases) {
        SetACP(c.codePage);
        std::string where = WideToUtf8(face) + ", " + c.name + ", " + std::to_string(dpiX) + "x" + std::to_string(dpiY);
        gdi::TextRun run(*font.realized, *font.lf, ToWide(c.record));
        ASSERT_FALSE(run.Items().empty()) << where;
        // A letter's cell is the advance of its cluster's glyphs; a mark's
        // ink is its glyph's extents at its position and offset. Its letter
        // is the one before it in the text, or the one it was shaped with
        // when they share a cluster (a point composed with its letter). A
        // sara am's nikhahit comes with the vowel's letter, and lies over the
        // consonant before.
        std::map<int, std::pair<int64_t, int64_t>> cells;  // by the cluster's start in the text
        std::vector<std::tuple<int, int64_t, int64_t, PangoGlyph>> inks;  // of the marks
        int64_t pen = 0;
        for (const PangoGlyphItem& item : run.Items()) {
          for (int i = 0; i < item.glyphs->num_glyphs; ++i) {
            const PangoGlyphInfo& glyph = item.glyphs->glyphs[i];
            int cluster = item.item->offset + item.glyphs->log_clusters[i];
            if (glyph.geometry.width != 0) {
              auto [cell, added] = cells.try_emplace(cluster, pen, pen + glyph.geometry.width);
              cell->second = {std::min(cell->second.first, pen), std::max(cell->second.second, pen + glyph.geometry.width)};
            } else {
              PangoRectangle ink;
              pango_font_get_glyph_extents(item.item->analysis.font, glyph.glyph, &ink, nullptr);
              int64_t inkStart = pen + glyph.geometry.x_offset + ink.x;
              if (ink.width > 0) inks.emplace_back(cluster, inkStart, inkStart + ink.width, glyph.glyph);
            }
            pen += glyph.geometry.width;
          }
        }
        for (auto [cluster, inkStart, inkEnd, id] : inks) {
          auto over = [&, inkStart = inkStart, inkEnd = inkEnd](auto cell) {
            return cell != cells.end() && inkEnd > cell->second.first && inkStart < cell->second.second;
          };
          auto before = cells.lower_bound(cluster);
          auto own = before != cells.end() && before->first == cluster ? before : cells.end();
          before = before == cells.begin() ? cells.end() : std::prev(before);
          EXPECT_TRUE(over(before) || over(own))
              << where << ": glyph " << id << " inked at " << inkStart << ".." << inkEnd << ", the letter before "
              << (before == cells.end() ? "none" : std::to_string(before->second.first) + ".." +
                                                       std::to_string(before->second.second));
        }
        size_t marks = inks.size();
        EXPECT_GT(marks, 0u) << where;
      }
    }
    DeleteDC(dc);
  }
  SetACP(before);
}

// cairo refuses a text holding a Unicode noncharacter, and its context then
// draws nothing more: text is drawn with U+FFFD in their place, every other
// character as it is.
TEST(DrawableTextTest, NoncharactersBecomeReplacementCharacters) {
  const std::pair<std::u16string, std::u16string> kCases[] = {
      {u"a\uFFFFb", u"a\uFFFDb"},
      {u"\uFFFE\uFDD0\uFDEF", u"\uFFFD\uFFFD\uFFFD"},
      {u"\U0001FFFE\U0001FFFF\U0010FFFE\U0010FFFF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {u"\uFDCF\uFDF0\uFFFD\uFFFC\U0001FFFD\U0001F600\U00020000", u"\uFDCF\uFDF0\uFFFD\uFFFC\U0001FFFD\U0001F600\U00020000"},
      {std::u16string(u"a\0b", 3), u"a b"},   // NULs of padded records
      {u"\xD83Fx\xDFFF", u"\uFFFDx\uFFFD"},  // lone surrogates
  };
  for (const auto& [text, drawn] : kCases) EXPECT_EQ(gdi::DrawableUtf8(text), WideToUtf8(drawn));

  // cairo takes every character so written (it checks a title as it checks
  // the text of glyphs).
  std::u16string all;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      all += char16_t(c);
    } else {
      all += char16_t(0xD800 + ((c - 0x10000) >> 10));
      all += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  std::string pdf;
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(Append, &pdf, 595, 842);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, gdi::DrawableUtf8(all).c_str());
  EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, WideToUtf8(u"\uFFFF").c_str());
  EXPECT_NE(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);  // and refuses one
  cairo_surface_destroy(surface);
}

// Tabs go to pango's stops, eight blanks apart. A line whose stops pango
// would count beyond the range of its int (a million pixels or more) has its
// tabs laid out as blanks: pango's search for the next stop would not end.
TEST(TextRunTabsTest, TabsBeyondPangosRangeAreBlanks) {
  HDC dc = CreatePrinterDC(u"textrun", PrinterPage{}, true);
  {
    SelectedFont mono(dc, u"Courier New", -100, 0);  // 60 pixels a character
    ASSERT_TRUE(mono.realized);
    EXPECT_EQ(gdi::TextRun(*mono.realized, *mono.lf, u"a\tb").Width(), 540);
    // A record padded far beyond the page keeps its stops.
    std::u16string padded = u"a\tb" + std::u16string(1500, u' ');
    EXPECT_EQ(gdi::TextRun(*mono.realized, *mono.lf, padded).Width(), 540 + 1500 * 60);
  }
  SelectedFont huge(dc, u"MS Mincho", -65535, 0);
  ASSERT_TRUE(huge.realized);
  std::u16string tabs = std::u16string(17, u'\t') + u"con$  \x7F" u"ed";
  std::u16string blanks = std::u16string(17, u' ') + u"con$  \x7F" u"ed";
  EXPECT_EQ(gdi::TextRun(*huge.realized, *huge.lf, tabs).Width(),  // returns
            gdi::TextRun(*huge.realized, *huge.lf, blanks, gdi::TextRun::Way::kLaidOut).Width());
  DeleteDC(dc);
}

// Lines of printable ASCII put together from a font's glyphs must be the
// items a shaping of the line gives, glyph for glyph. Fonts with kerning or
// ligatures among those characters are refused.
struct Face {
  const char16_t* name;
  int weight;
  bool italic;
  bool asciiAlone;  // its ASCII lines come from its glyphs
};

const Face kFaces[] = {
    {u"Courier New", FW_NORMAL, false, true},         // Liberation Mono
    {u"Courier New", FW_BOLD, true, true},            //
    {u"MS Mincho", FW_NORMAL, false, true},           // IPAMincho
    {u"DejaVu Sans Mono", FW_NORMAL, false, false},   // pairs as alone, but a lookup starts at ASCII glyphs
    {u"Arial", FW_NORMAL, false, false},              // Liberation Sans: kerning
    {u"Times New Roman", FW_NORMAL, false, false},    // Liberation Serif: kerning
    {u"DejaVu Sans", FW_NORMAL, false, false},        // kerning, ligatures (fi, fl)
};

std::u16string AllAscii() {
  std::u16string all;
  for (char16_t c = u' '; c <= u'~'; ++c) all += c;
  return all;
}

const Line kAsciiLines[] = {
    {"letters", u"Thequickbrownfoxjumpsoverthelazydog"},
    {"digits", u"0123456789"},
    {"spaces", u"     "},
    {"punctuation", u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"},
    {"keycap_bases", u"#*0123456789*#"},
    {"empty", u""},
    {"one_letter", u"x"},
    {"one_digit", u"7"},
    {"one_space", u" "},
    {"mixed", u"  Total: 1,234.56 EUR (net)  -- page 3/10"},
    {"digits_then_letter", u"0042 x"},
    {"kerning_pairs", u"AVATAR To Ta Yo LT WA P. F, ff fi fl ffi ffl"},
    {"every_character", AllAscii()},
    {"long", std::u16string(300, u'W') + u"0123 AV To"},
    {"one_beyond_ascii", u"Caf\u00e9 au lait"},
    {"delete_character", u"ab\u007fcd"},
    {"nul", std::u16string(u"ab\0cd", 5)},
    {"nul_only", std::u16string(u"\0\0", 2)},
};

void ExpectSameItems(const gdi::TextRun& fast, const gdi::TextRun& shaped) {
  ASSERT_EQ(fast.Items().size(), shaped.Items().size());
  for (size_t k = 0; k < fast.Items().size(); ++k) {
    const PangoGlyphItem& a = fast.Items()[k];
    const PangoGlyphItem& b = shaped.Items()[k];
    EXPECT_EQ(a.item->offset, b.item->offset);
    EXPECT_EQ(a.item->length, b.item->length);
    EXPECT_EQ(a.item->num_chars, b.item->num_chars);
    EXPECT_EQ(a.item->analysis.font, b.item->analysis.font);
    EXPECT_EQ(a.item->analysis.level, b.item->analysis.level);
    EXPECT_EQ(a.item->analysis.gravity, b.item->analysis.gravity);
    EXPECT_EQ(a.item->analysis.flags, b.item->analysis.flags);
    EXPECT_EQ(a.item->analysis.script, b.item->analysis.script);
    EXPECT_EQ(a.item->analysis.language, b.item->analysis.language);
    EXPECT_EQ(a.item->analysis.extra_attrs, b.item->analysis.extra_attrs);
    EXPECT_EQ(std::make_tuple(a.y_offset, a.start_x_offset, a.end_x_offset),
              std::make_tuple(b.y_offset, b.start_x_offset, b.end_x_offset));
    ASSERT_EQ(a.glyphs->num_glyphs, b.glyphs->num_glyphs);
    for (int i = 0; i < a.glyphs->num_glyphs; ++i) {
      SCOPED_TRACE("glyph " + std::to_string(i));
      const PangoGlyphInfo& g = a.glyphs->glyphs[i];
      const PangoGlyphInfo& h = b.glyphs->glyphs[i];
      EXPECT_EQ(g.glyph, h.glyph);
      EXPECT_EQ(g.geometry.width, h.geometry.width);
      EXPECT_EQ(g.geometry.x_offset, h.geometry.x_offset);
      EXPECT_EQ(g.geometry.y_offset, h.geometry.y_offset);
      EXPECT_EQ(g.attr.is_cluster_start, h.attr.is_cluster_start);
      EXPECT_EQ(g.attr.is_color, h.attr.is_color);
      EXPECT_EQ(a.glyphs->log_clusters[i], b.glyphs->log_clusters[i]);
    }
  }
}

TEST(TextRunAsciiTest, GlyphsOfTheFontAsTheLineShaped) {
  for (auto [dpiX, dpiY] : {std::pair{0, 0}, std::pair{60, 72}}) {
    HDC dc = InformationContext(dpiX, dpiY);
    for (const Face& face : kFaces) {
      // Sizes with fractional advances (rounded glyph by glyph), and a stretch.
      for (auto [height, width] : {std::pair{-83, 0}, std::pair{-50, 0}, std::pair{-83, 70}, std::pair{-7, 0}}) {
        SelectedFont font(dc, face.name, height, width, face.weight, face.italic);
        ASSERT_TRUE(font.realized);
        const gdi::RealizedFont& realized = *font.realized;
        const LOGFONTW& lf = *font.lf;
        std::string faceName = WideToUtf8(face.name) + (face.weight == FW_BOLD ? " bold" : "") +
                               (face.italic ? " italic" : "") + ", " + std::to_string(height) + "/" +
                               std::to_string(width) + ", " + std::to_string(dpiX) + "x" + std::to_string(dpiY);
        EXPECT_EQ(gdi::ShapesAsciiAlone(realized), face.asciiAlone) << faceName;
        for (const Line& line : kAsciiLines) {
          SCOPED_TRACE(faceName + ", " + line.name);
          gdi::TextRun fast(realized, lf, line.text);
          gdi::TextRun shaped(realized, lf, line.text, gdi::TextRun::Way::kShaped);
          gdi::TextRun laidOut(realized, lf, line.text, gdi::TextRun::Way::kLaidOut);
          ExpectSameItems(fast, shaped);
          // What the PDF writer takes of them.
          gdi::RunGlyphs fastGlyphs, shapedGlyphs;
          EXPECT_EQ(fast.Glyphs(fastGlyphs), shaped.Glyphs(shapedGlyphs));
          EXPECT_EQ(fastGlyphs.font, shapedGlyphs.font);
          EXPECT_EQ(fastGlyphs.baseline, shapedGlyphs.baseline);
          ASSERT_EQ(fastGlyphs.glyphs.size(), shapedGlyphs.glyphs.size());
          for (size_t i = 0; i < fastGlyphs.glyphs.size(); ++i) {
            const gdi::RunGlyph& a = fastGlyphs.glyphs[i];
            const gdi::RunGlyph& b = shapedGlyphs.glyphs[i];
            EXPECT_EQ(std::make_tuple(a.id, a.character, a.x), std::make_tuple(b.id, b.character, b.x)) << i;
          }
          EXPECT_EQ(fast.Width(), shaped.Width());
          EXPECT_EQ(fast.Width(), laidOut.Width());
          std::string pdf = Pdf(fast);
          EXPECT_TRUE(pdf == Pdf(shaped));
          EXPECT_TRUE(pdf == Pdf(laidOut));
        }
      }
    }
    DeleteDC(dc);
  }
}

}  // namespace
