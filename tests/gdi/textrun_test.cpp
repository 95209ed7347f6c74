// A line shaped directly must come out exactly as a pango layout of it would:
// the same width and the same PDF (glyphs, positions, embedded text), for
// every kind of line a print job writes: mixed directions, font fallback,
// combining marks, characters beyond the basic plane, records padded with
// NULs.
#include <gtest/gtest.h>

#include <cairo-pdf.h>

#include <string>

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

class TextRunTest : public ::testing::TestWithParam<const char16_t*> {};

TEST_P(TextRunTest, ShapedDirectlyAsALayoutWould) {
  HDC dc = CreatePrinterDC(u"textrun", PrinterPage{}, true);
  // A stretched font too: its width scales the drawing and the advance.
  for (int width : {0, 70}) {
    HFONT font = CreateFontW(-83, width, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, GetParam());
    SelectObject(dc, font);
    auto target = gdi::FindDc(dc);
    ASSERT_TRUE(target);
    auto realized = gdi::CurrentFont(*target);
    ASSERT_TRUE(realized);
    const LOGFONTW& lf = target->fontObject->logFont;
    for (const Line& line : kLines) {
      SCOPED_TRACE(std::string(line.name) + ", width " + std::to_string(width));
      gdi::TextRun direct(*realized, lf, line.text);
      gdi::TextRun laidOut(*realized, lf, line.text, true);
      EXPECT_EQ(direct.Width(), laidOut.Width());
      EXPECT_TRUE(Pdf(direct) == Pdf(laidOut));
    }
    SelectObject(dc, GetStockObject(DEVICE_DEFAULT_FONT));
    DeleteObject(font);
  }
  DeleteDC(dc);
}

INSTANTIATE_TEST_SUITE_P(Faces, TextRunTest, ::testing::Values(u"Courier New", u"Arial", u"MS Mincho"));

}  // namespace
