// Printers of every resolution, square and not: a font is realized for the
// device's two resolutions, so its metrics and a text's extent are those of
// 600 dots an inch scaled by them (glyphs keep their shape on paper), and no
// size, however large, fails a document or breaks a later one.
#include "platform/gdi/gdiobjects.h"  // first: glib macros

#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <string>

#include "platform/codepage.h"
#include "platform/gdi/gdi.h"
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include "tests/gdi/print_job.h"
#include "tests/support/command_output.h"

using namespace win;
using testsupport::CommandOutput;

namespace {

struct Resolution {
  int x, y;
};

const Resolution kResolutions[] = {{1, 1},     {60, 72},   {60, 60},   {72, 72},       {120, 72},
                                   {600, 600}, {1200, 600}, {720, 360}, {32767, 32767}, {240, 144}};

std::string Name(Resolution r) { return std::to_string(r.x) + "x" + std::to_string(r.y); }

// Printer DCs on a Letter page at the resolutions, and a private temporary
// folder for what they print.
class PrinterResolutions : public testsupport::PrintJob {
 protected:
  static HDC Printer(Resolution r) { return LetterPrinter(r.x, r.y); }
  // Prints `line` in the default font (twelve-point Courier New), written by
  // our own writer or drawn by cairo; the document's text without its blanks
  // (at 1 dpi every letter is a pixel apart), or "" when it failed.
  std::string PrintInTheStandardFont(HDC dc, const std::string& name, bool cairo, const char16_t* line) {
    std::string path = StartFileDocument(name, dc);
    if (path.empty()) return "";
    HFONT font = CreateFontW(0, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New");
    HGDIOBJ old = SelectObject(dc, font);
    EXPECT_EQ(StartPage(dc), 1);
    if (cairo) EXPECT_TRUE(MoveToEx(dc, 0, 0, nullptr) && LineTo(dc, 10, 10));
    EXPECT_TRUE(TextOutW(dc, 0, 0, line, static_cast<int>(std::char_traits<char16_t>::length(line))));
    EXPECT_EQ(EndPage(dc), 1);
    SelectObject(dc, old);
    DeleteObject(font);
    if (EndDoc(dc) != 1) return "";
    std::string text = CommandOutput("pdftotext '" + path + "' -");
    std::erase_if(text, [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
    return text;
  }
};

struct Measured {
  TEXTMETRICW tm{};
  LONG extent = 0;
};

const std::u16string kText = u"Quarterly report 0123456789";

Measured Measure(HDC dc, int height, const char16_t* face) {
  Measured m;
  HFONT font = CreateFontW(height, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, face);
  HGDIOBJ old = SelectObject(dc, font);
  EXPECT_TRUE(GetTextMetricsW(dc, &m.tm));
  SIZE size{};
  EXPECT_TRUE(GetTextExtentPoint32W(dc, kText.data(), static_cast<int>(kText.size()), &size));
  m.extent = size.cx;
  SelectObject(dc, old);
  DeleteObject(font);
  return m;
}

// Heights in pixels of the vertical resolution, widths in pixels of the
// horizontal one: the 600 dpi figures scaled by the em in pixels and by the
// aspect, within rounding: a pixel, and half a pixel of 600 dpi scaled, for
// each figure and each character of the text.
TEST_F(PrinterResolutions, MetricsAndExtentsAreThoseOf600DpiScaled) {
  HDC reference = Printer({600, 600});
  ASSERT_NE(reference, 0u);
  for (const char16_t* face : {u"Courier New", u"Arial"}) {
    for (int points : {12, 72}) {
      for (Resolution r : kResolutions) {
        SCOPED_TRACE(Name(r) + " " + WideToUtf8(face) + " " + std::to_string(points) + "pt");
        int em = std::max(1, MulDiv(points, r.y, 72));
        if (em > 65535) continue;  // beyond what FreeType sets
        Measured base = Measure(reference, -MulDiv(points, 600, 72), face);
        HDC dc = Printer(r);
        ASSERT_NE(dc, 0u);
        Measured m = Measure(dc, -em, face);
        double y = double(em) / MulDiv(points, 600, 72), x = y * r.x / r.y;
        EXPECT_NEAR(m.tm.tmHeight, base.tm.tmHeight * y, 1.5 + y);
        EXPECT_NEAR(m.tm.tmAscent, base.tm.tmAscent * y, 1 + 0.5 * y);
        EXPECT_NEAR(m.tm.tmAveCharWidth, base.tm.tmAveCharWidth * x, 1 + 0.5 * x);
        EXPECT_NEAR(m.tm.tmMaxCharWidth, base.tm.tmMaxCharWidth * x, 1 + 0.5 * x);
        EXPECT_NEAR(m.extent, base.extent * x, 1 + 0.5 * double(kText.size()) * (1 + x));
        EXPECT_EQ(m.tm.tmDigitizedAspectX, r.x);
        EXPECT_EQ(m.tm.tmDigitizedAspectY, r.y);
        // lfWidth is a width in horizontal pixels.
        HFONT wide = CreateFontW(-em, 40, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, face);
        HGDIOBJ old = SelectObject(dc, wide);
        TEXTMETRICW tm{};
        EXPECT_TRUE(GetTextMetricsW(dc, &tm));
        EXPECT_EQ(tm.tmAveCharWidth, 40);
        if (face == std::u16string_view(u"Courier New")) {
          // Each character 40 pixels, rounded as placed, not before its
          // stretch (within a pixel: a position keeps 1/1024 of a shaped pixel).
          SIZE size{};
          EXPECT_TRUE(GetTextExtentPoint32W(dc, kText.data(), static_cast<int>(kText.size()), &size));
          EXPECT_NEAR(size.cx, 40 * LONG(kText.size()), 1);
        }
        SelectObject(dc, old);
        DeleteObject(wide);
        DeleteDC(dc);
      }
    }
  }
  DeleteDC(reference);
}

// One font object selected on DCs of two resolutions is realized for each.
TEST_F(PrinterResolutions, AFontIsRealizedForEachDevicesResolutions) {
  HDC square = Printer({600, 600}), wide = Printer({1200, 600});
  HFONT font = CreateFontW(-100, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New");
  HGDIOBJ oldSquare = SelectObject(square, font), oldWide = SelectObject(wide, font);
  TEXTMETRICW a{}, b{};
  EXPECT_TRUE(GetTextMetricsW(square, &a));
  EXPECT_TRUE(GetTextMetricsW(wide, &b));
  EXPECT_EQ(b.tmHeight, a.tmHeight);
  EXPECT_EQ(b.tmAveCharWidth, 2 * a.tmAveCharWidth);
  SelectObject(square, oldSquare);
  SelectObject(wide, oldWide);
  DeleteObject(font);
  DeleteDC(square);
  DeleteDC(wide);
}

// Sizes up to the ends of LONG's range, in height and width, end every
// document whole, by our writer and by cairo, and the next document in the
// standard font prints its text.
TEST_F(PrinterResolutions, NoSizeFailsADocumentOrALaterOne) {
  struct Size {
    int height, width;
  };
  const Size kSizes[] = {{INT_MIN, 0},       {INT_MAX, 0},       {-2000000000, 0}, {-1281976171, 0},
                         {-50, 2048621114},  {-50, INT_MAX},     {-50, INT_MIN},   {INT_MIN, INT_MAX},
                         {INT_MAX, INT_MIN}, {-100000, 100000}};
  for (Resolution r : kResolutions) {
    HDC dc = Printer(r);
    ASSERT_NE(dc, 0u);
    for (bool cairo : {false, true}) {
      SCOPED_TRACE(Name(r) + (cairo ? " drawn by cairo" : " written by our writer"));
      std::string path = StartFileDocument("huge", dc);
      ASSERT_FALSE(path.empty());
      ASSERT_EQ(StartPage(dc), 1);
      if (cairo) EXPECT_TRUE(MoveToEx(dc, 0, 0, nullptr) && LineTo(dc, 10, 10));
      for (Size size : kSizes) {
        for (const char16_t* face : {u"Courier New", u"DejaVu Sans Mono"}) {
          HFONT font = CreateFontW(size.height, size.width, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, face);
          HGDIOBJ old = SelectObject(dc, font);
          EXPECT_TRUE(TextOutW(dc, 0, 0, u"BIG", 3));
          SelectObject(dc, old);
          DeleteObject(font);
        }
      }
      EXPECT_EQ(StartPage(dc), 1);
      EXPECT_EQ(EndPage(dc), 1);
      EXPECT_EQ(EndDoc(dc), 1);
      std::string text = PrintInTheStandardFont(dc, "after", cairo, u"AFTER");
      EXPECT_NE(text.find("AFTER"), std::string::npos) << text;
    }
    DeleteDC(dc);
  }
}

// Should cairo put a face in error all the same (it keeps it so for good,
// and draws nothing in it at any size), the next text in it has the fonts
// made anew: the document prints, and so do later ones.
TEST_F(PrinterResolutions, AFaceCairoPutInErrorBreaksNoDocument) {
  HDC dc = Printer({600, 600});
  ASSERT_NE(dc, 0u);
  HFONT font = CreateFontW(0, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New");
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  EXPECT_TRUE(GetTextExtentPoint32W(dc, u"in use", 6, &size));
  {
    std::lock_guard<std::recursive_mutex> guard(gdi::Lock());
    std::shared_ptr<gdi::RealizedFont> standard = gdi::CurrentFont(*gdi::FindDc(dc));
    ASSERT_TRUE(standard);
    PangoContext* context = gdi::MeasureContext();
    PangoFont* loaded = pango_font_map_load_font(pango_context_get_font_map(context), context, standard->description);
    ASSERT_NE(loaded, nullptr);
    cairo_font_face_t* face = cairo_scaled_font_get_font_face(pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(loaded)));
    // A size FreeType refuses.
    cairo_matrix_t huge, identity;
    cairo_matrix_init_scale(&huge, 1e6, 1e6);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = cairo_font_options_create();
#ifdef __SANITIZE_ADDRESS__
    __lsan_disable();  // cairo does not free the scaled font it failed to make
#endif
    cairo_scaled_font_destroy(cairo_scaled_font_create(face, &huge, &identity, options));
#ifdef __SANITIZE_ADDRESS__
    __lsan_enable();
#endif
    cairo_font_options_destroy(options);
    EXPECT_NE(cairo_font_face_status(face), CAIRO_STATUS_SUCCESS) << "the face is not in error: the test shows nothing";
    EXPECT_FALSE(gdi::FontDrawable(loaded));
    g_object_unref(loaded);
  }
  SelectObject(dc, old);
  DeleteObject(font);
  for (bool cairo : {true, false, true}) {
    SCOPED_TRACE(cairo ? "drawn by cairo" : "written by our writer");
    std::string text = PrintInTheStandardFont(dc, "after-error", cairo, u"STANDARD AFTER");
    EXPECT_NE(text.find("STANDARDAFTER"), std::string::npos) << text;
  }
  DeleteDC(dc);
}

}  // namespace
