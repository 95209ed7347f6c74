// A text document written by our PDF writer, handed to cairo on the first
// drawing it cannot make (see directpdf.h).
#include "platform/gdi/directpdf.h"

#include <cairo-pdf.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/gdi/pdfwriter.h"
#include "platform/tempfile.h"

namespace win::gdi {

namespace {

// One entry of the log: a page begins (followed by its PageSize) or ends,
// or a run of text is drawn (followed by its UTF-16 text).
struct LogEntry {
  char kind;  // 'P', 'E' or 'T'
  uint8_t bkMode;
  uint16_t textAlign;
  uint32_t style;  // the text's font and LOGFONTW, by number
  int32_t x, y;
  COLORREF bkColor, textColor;
  uint32_t length;
};

struct PageSize {
  double width, height;  // in points
};

// The log of a long document stops at this size: the document goes on in
// cairo rather than filling the temporary folder.
size_t& LogLimit() {
  static size_t limit = size_t(32) << 20;
  return limit;
}

// A new nameless file in the temporary folder, for the log.
FILE* CreateLogFile() {
  int fd = CreateNamelessTempFile("vnt-print-log-");
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "w+b");
  if (!file) close(fd);
  return file;
}

double Points(double pixels, int32_t dpi) { return pixels * 72.0 / dpi; }

// The face of a font whose outlines the PDF can embed as they are drawn:
// not emboldened or slanted by fontconfig, not transformed.
hb_face_t* PlainFace(PangoFont* font) {
  if (!font || !PANGO_IS_FC_FONT(font)) return nullptr;
  FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
  FcBool embolden = FcFalse;
  FcMatrix* matrix = nullptr;
  if (FcPatternGetBool(pattern, FC_EMBOLDEN, 0, &embolden) == FcResultMatch && embolden) return nullptr;
  if (FcPatternGetMatrix(pattern, FC_MATRIX, 0, &matrix) == FcResultMatch &&
      (matrix->xx != 1 || matrix->yy != 1 || matrix->xy != 0 || matrix->yx != 0))
    return nullptr;
  hb_font_t* hb = pango_font_get_hb_font(font);
  return hb ? hb_font_get_face(hb) : nullptr;
}

}  // namespace

struct DirectPdf {
  DirectPdf(FILE* file, FILE* log) : writer(file), log(log) {}
  ~DirectPdf() {
    std::fclose(log);
    if (fontInUse.font) g_object_unref(fontInUse.font);
  }

  // The writer's font for a pango font, and its em in pixels; false when
  // the font cannot be embedded. The last one is kept, with a reference, so
  // that its address cannot come back as another font.
  bool Resolve(PangoFont* font) {
    if (font == fontInUse.font) return fontInUse.pdfFont >= 0;
    if (fontInUse.font) g_object_unref(fontInUse.font);
    fontInUse = {static_cast<PangoFont*>(g_object_ref(font)), -1, 0, 0};
    hb_face_t* face = PlainFace(font);
    cairo_matrix_t matrix;
    cairo_scaled_font_get_font_matrix(pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font)), &matrix);
    if (!face || matrix.xy != 0 || matrix.yx != 0) return false;
    fontInUse.pdfFont = writer.Font(face);
    fontInUse.emX = matrix.xx;
    fontInUse.emY = matrix.yy;
    return fontInUse.pdfFont >= 0;
  }

  // False when the entry could not be logged, or a text's would take the
  // log beyond its limit (nothing is written then). Pages are always
  // logged: they cost a few bytes, and the next text hands the document over.
  bool Log(const LogEntry& entry, std::span<const char> extra = {}) {
    size_t size = sizeof entry + extra.size();
    if (logFailed || (entry.kind == 'T' && logSize + size > LogLimit())) return false;
    logFailed = std::fwrite(&entry, sizeof entry, 1, log) != 1 ||
                (!extra.empty() && std::fwrite(extra.data(), 1, extra.size(), log) != extra.size());
    logSize += size;
    return !logFailed;
  }
  uint32_t StyleOf(const std::shared_ptr<RealizedFont>& font, const LOGFONTW& lf) {
    for (size_t i = 0; i < styles.size(); ++i)
      if (styles[i].font == font && std::memcmp(&styles[i].lf, &lf, sizeof lf) == 0) return static_cast<uint32_t>(i);
    styles.push_back({font, lf});
    return static_cast<uint32_t>(styles.size() - 1);
  }

  PdfWriter writer;
  FILE* log;
  size_t logSize = 0;
  bool logFailed = false;
  struct RunStyle {
    std::shared_ptr<RealizedFont> font;
    LOGFONTW lf;
  };
  std::vector<RunStyle> styles;
  struct {
    PangoFont* font;
    int pdfFont;
    double emX, emY;
  } fontInUse{nullptr, -1, 0, 0};
  RunGlyphs run;                // scratch
  std::vector<PdfGlyph> glyphs;  // scratch
};

void DirectPdfDeleter::operator()(DirectPdf* document) const { delete document; }

void SetDirectPdfLogLimit(size_t bytes) { LogLimit() = bytes; }

bool StartDirectPdf(DeviceContext& dc) {
  struct stat st{};
  // The document goes to cairo by emptying the file: a regular one only.
  if (!dc.pdfFile || fstat(fileno(dc.pdfFile), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return false;
  FILE* log = CreateLogFile();
  if (!log) return false;
  dc.directPdf.reset(new DirectPdf(dc.pdfFile, log));
  return true;
}

void DirectPdfBeginPage(DeviceContext& dc) {
  const PageGeometry& g = dc.geometry;
  LogEntry entry{};
  entry.kind = 'P';
  PageSize size{Points(g.physicalWidth, g.dpiX), Points(g.physicalHeight, g.dpiY)};
  dc.directPdf->Log(entry, {reinterpret_cast<const char*>(&size), sizeof size});
  dc.directPdf->writer.BeginPage(size.width, size.height);
}

void DirectPdfEndPage(DeviceContext& dc) {
  LogEntry entry{};
  entry.kind = 'E';
  dc.directPdf->Log(entry);
  dc.directPdf->writer.EndPage();
}

bool DirectPdfText(DeviceContext& dc, const std::shared_ptr<RealizedFont>& font, const LOGFONTW& lf, const TextRun& run,
                   int x, int y, double left, double top, LONG width, std::u16string_view text) {
  DirectPdf& direct = *dc.directPdf;
  if (!dc.pageStarted || lf.lfEscapement != 0 || direct.logFailed || !run.Glyphs(direct.run)) return false;
  const PageGeometry& g = dc.geometry;
  double cellX = double(x) + g.offsetX + left, cellY = double(y) + g.offsetY + top;
  int pdfFont = -1;
  double emX = 0, emY = 0;
  if (!direct.run.glyphs.empty()) {
    if (!direct.Resolve(direct.run.font)) return false;
    pdfFont = direct.fontInUse.pdfFont;
    emX = Points(direct.fontInUse.emX * font->xScale, g.dpiX);
    emY = Points(direct.fontInUse.emY, g.dpiY);
    direct.glyphs.clear();
    for (const RunGlyph& glyph : direct.run.glyphs) {
      auto id = static_cast<uint16_t>(glyph.id);
      if (!direct.writer.CanShow(pdfFont, id, glyph.character)) return false;
      direct.glyphs.push_back({id, glyph.character, Points(cellX + glyph.x * font->xScale, g.dpiX)});
    }
  }
  LogEntry entry{};
  entry.kind = 'T';
  entry.style = direct.StyleOf(font, lf);
  entry.x = x;
  entry.y = y;
  entry.textAlign = static_cast<uint16_t>(dc.textAlign);
  entry.bkMode = static_cast<uint8_t>(dc.bkMode);
  entry.bkColor = dc.bkColor;
  entry.textColor = dc.textColor;
  entry.length = static_cast<uint32_t>(text.size());
  if (!direct.Log(entry, {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)})) return false;
  if (dc.bkMode == OPAQUE)
    direct.writer.FillRect(Points(cellX, g.dpiX), Points(cellY, g.dpiY), Points(width, g.dpiX),
                           Points(font->metrics.tmHeight, g.dpiY), dc.bkColor);
  if (pdfFont >= 0)
    direct.writer.ShowGlyphs(pdfFont, emX, emY, Points(cellY + direct.run.baseline, g.dpiY), direct.glyphs,
                             dc.textColor);
  return true;
}

bool FinishDirectPdf(DeviceContext& dc) {
  PdfWriter& writer = dc.directPdf->writer;
  if (writer.pages() == 0) {  // as cairo's: a document of no page has a blank one
    DirectPdfBeginPage(dc);
    DirectPdfEndPage(dc);
  }
  if (writer.Finish(dc.pdfTitle, "VntDesktop") || writer.writeFailed()) {
    bool written = !writer.writeFailed();
    dc.directPdf.reset();
    return written;
  }
  LeaveDirectPdf(dc);  // cairo ends it
  return true;
}

void LeaveDirectPdf(DeviceContext& dc) {
  auto direct = std::move(dc.directPdf);
  FILE* file = dc.pdfFile;
  bool emptied = std::fflush(file) == 0 && ftruncate(fileno(file), 0) == 0 && std::fseek(file, 0, SEEK_SET) == 0;
  bool logged = !direct->logFailed && std::fflush(direct->log) == 0 && std::fseek(direct->log, 0, SEEK_SET) == 0;
  if (!emptied || !logged) dc.pdfFailed = true;  // what was drawn is lost: the document fails at its end
  StartCairoPdf(dc);
  UINT textAlign = dc.textAlign;
  int bkMode = dc.bkMode;
  COLORREF bkColor = dc.bkColor, textColor = dc.textColor;
  LogEntry entry;
  std::u16string text;
  while (logged && std::fread(&entry, sizeof entry, 1, direct->log) == 1) {
    if (entry.kind == 'P') {
      PageSize size;
      if (std::fread(&size, sizeof size, 1, direct->log) != 1) {
        dc.pdfFailed = true;
        break;
      }
      cairo_pdf_surface_set_size(dc.surface, size.width, size.height);
    } else if (entry.kind == 'E') {
      cairo_show_page(dc.cr);
    } else {
      text.resize(entry.length);
      if (entry.style >= direct->styles.size() ||
          std::fread(text.data(), sizeof(char16_t), text.size(), direct->log) != text.size()) {
        dc.pdfFailed = true;
        break;
      }
      dc.textAlign = entry.textAlign;
      dc.bkMode = entry.bkMode;
      dc.bkColor = entry.bkColor;
      dc.textColor = entry.textColor;
      const DirectPdf::RunStyle& style = direct->styles[entry.style];
      DrawTextWithCairo(dc, style.font, style.lf, entry.x, entry.y, text);
    }
  }
  dc.textAlign = textAlign;
  dc.bkMode = bkMode;
  dc.bkColor = bkColor;
  dc.textColor = textColor;
}

}  // namespace win::gdi
