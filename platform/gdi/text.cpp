// Text: metrics, extents and drawing in device pixels.
#include "platform/gdi/directpdf.h"  // first: glib macros

#include <cmath>
#include <memory>
#include <numbers>

#include "platform/codepage.h"
#include "platform/winerror.h"

namespace win {

namespace gdi {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// The last run measured or drawn, kept so that a text drawn and then measured
// (or measured and then drawn), as a print job does with every line, is laid
// out once. The font is kept alive with it; the GDI lock guards it.
struct LastRun {
  uint64_t generation = 0;
  std::shared_ptr<RealizedFont> font;
  bool underline = false;
  bool strikeOut = false;
  std::u16string text;
  std::unique_ptr<TextRun> run;
};

const TextRun& RunOf(const std::shared_ptr<RealizedFont>& font, const LOGFONTW& lf, std::u16string_view text) {
  static LastRun& last = *new LastRun;  // never destroyed: runs may outlive the font map at exit
  bool underline = lf.lfUnderline != 0, strikeOut = lf.lfStrikeOut != 0;
  if (!last.run || last.generation != FontGeneration() || last.font != font || last.underline != underline ||
      last.strikeOut != strikeOut || last.text != text) {
    last.run.reset();  // before its font may go
    last.font = font;
    last.underline = underline;
    last.strikeOut = strikeOut;
    last.text.assign(text);
    last.run = std::make_unique<TextRun>(*font, lf, text);
    if (!last.run->Drawable()) {
      // A face cairo keeps in error would leave this and every later
      // document blank in it: the fonts are made anew, and the run with them.
      last.run.reset();
      RenewFonts();
      last.run = std::make_unique<TextRun>(*font, lf, text);
    }
    last.generation = FontGeneration();
  }
  return *last.run;
}

std::u16string_view TextOf(LPCWSTR text, int length) {
  if (!text) return {};
  if (length < 0) return std::u16string_view(text, WideLength(text));
  return std::u16string_view(text, static_cast<size_t>(length));
}

// The DC and its font, or nothing with the last error set.
struct TextTarget {
  std::shared_ptr<DeviceContext> dc;
  std::shared_ptr<RealizedFont> font;
  const LOGFONTW* lf = nullptr;
  explicit operator bool() const { return dc && font; }
};

TextTarget Target(HDC hdc) {
  TextTarget target;
  target.dc = FindDc(hdc);
  if (!target.dc) return target;
  target.font = CurrentFont(*target.dc);
  if (!target.font) {
    SetLastError(ERROR_INVALID_HANDLE);
    return target;
  }
  target.lf = &target.dc->fontObject->logFont;
  return target;
}

void FillRect(cairo_t* cr, double x, double y, double w, double h, COLORREF color) {
  SetSourceColor(cr, color);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// The offset of a run's cell from its reference point under the DC's text
// alignment.
void CellOffset(const DeviceContext& dc, const TEXTMETRICW& tm, LONG width, double* left, double* top) {
  *left = 0;
  if ((dc.textAlign & TA_CENTER) == TA_CENTER) *left = -width / 2.0;
  else if (dc.textAlign & TA_RIGHT) *left = -width;
  *top = 0;
  if ((dc.textAlign & TA_BASELINE) == TA_BASELINE) *top = -tm.tmAscent;
  else if (dc.textAlign & TA_BOTTOM) *top = -tm.tmHeight;
}

// Draws one run with cairo.
LONG DrawRunWithCairo(DeviceContext& dc, const TextTarget& t, int x, int y, std::u16string_view text) {
  const TextRun& run = RunOf(t.font, *t.lf, text);
  LONG width = run.Width();
  const TEXTMETRICW& tm = t.font->metrics;
  double left, top;
  CellOffset(dc, tm, width, &left, &top);
  BeginDraw(dc);
  cairo_translate(dc.cr, x, y);
  if (t.lf->lfEscapement) {
    // The angle on paper, where the glyphs keep their shape: between the
    // two resolutions of a device whose pixels are not square.
    double aspect = double(dc.geometry.dpiX) / dc.geometry.dpiY;
    cairo_scale(dc.cr, aspect, 1);
    cairo_rotate(dc.cr, -double(t.lf->lfEscapement) * std::numbers::pi / 1800.0);
    cairo_scale(dc.cr, 1 / aspect, 1);
  }
  cairo_translate(dc.cr, left, top);
  if (dc.bkMode == OPAQUE) FillRect(dc.cr, 0, 0, width, tm.tmHeight, dc.bkColor);
  SetSourceColor(dc.cr, dc.textColor);
  run.Draw(dc.cr);
  cairo_restore(dc.cr);
  return width;
}

// Draws one run with its reference point at (x, y) under the DC's text
// alignment, background mode and the font's escapement; returns its width.
LONG DrawRun(DeviceContext& dc, const TextTarget& t, int x, int y, std::u16string_view text) {
  if (dc.directPdf) {
    const TextRun& run = RunOf(t.font, *t.lf, text);
    LONG width = run.Width();
    double left, top;
    CellOffset(dc, t.font->metrics, width, &left, &top);
    if (DirectPdfText(dc, t.font, *t.lf, run, x, y, left, top, width, text)) return width;
    LeaveDirectPdf(dc);  // replays other runs: `run` is gone
  }
  return DrawRunWithCairo(dc, t, x, y, text);
}

// Length of the UTF-16 character starting at text[i] (1, or 2 for a pair).
size_t CharLength(std::u16string_view text, size_t i) {
  bool pair = i + 1 < text.size() && text[i] >= 0xD800 && text[i] <= 0xDBFF && text[i + 1] >= 0xDC00 &&
              text[i + 1] <= 0xDFFF;
  return pair ? 2 : 1;
}

// DrawText's prefix rule: "&x" underlines x (drawn plainly here), "&&" is "&".
std::u16string StripPrefixes(std::u16string_view text) {
  std::u16string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    else if (text[i] == u'&') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

void DrawTextWithCairo(DeviceContext& dc, const std::shared_ptr<RealizedFont>& font, const LOGFONTW& lf, int x, int y,
                       std::u16string_view text) {
  TextTarget t;
  t.font = font;
  t.lf = &lf;
  DrawRunWithCairo(dc, t, x, y, text);
}

}  // namespace gdi

using namespace gdi;

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* metrics) {
  Guard guard(Lock());
  TextTarget t = Target(hdc);
  if (!t || !metrics) return FALSE;
  *metrics = t.font->metrics;
  return TRUE;
}

int GetTextFaceW(HDC hdc, int count, LPWSTR face) {
  Guard guard(Lock());
  TextTarget t = Target(hdc);
  if (!t) return 0;
  const std::u16string& name = t.font->face;
  if (!face) return static_cast<int>(name.size()) + 1;
  if (count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t copied = std::min(name.size(), static_cast<size_t>(count - 1));
  name.copy(face, copied);
  face[copied] = 0;
  return static_cast<int>(copied);
}

BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int length, SIZE* size) {
  Guard guard(Lock());
  TextTarget t = Target(hdc);
  if (!t || !size || length < 0 || (length > 0 && !text)) {
    if (t) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  size->cx = RunOf(t.font, *t.lf, TextOf(text, length)).Width();
  size->cy = t.font->metrics.tmHeight;
  return TRUE;
}

BOOL GetTextExtentPointW(HDC hdc, LPCWSTR text, int length, SIZE* size) {
  return GetTextExtentPoint32W(hdc, text, length, size);
}

BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, INT* widths) {
  Guard guard(Lock());
  TextTarget t = Target(hdc);
  if (!t || !widths || last < first || last > 0x10FFFF) {
    if (t) SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (UINT c = first; c <= last; ++c) {
    std::u16string one;
    if (c >= 0x10000) {
      one += char16_t(0xD800 + ((c - 0x10000) >> 10));
      one += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      one += char16_t(c);
    }
    widths[c - first] = TextRun(*t.font, *t.lf, one).Width();
  }
  return TRUE;
}

BOOL GetCharWidthW(HDC hdc, UINT first, UINT last, INT* widths) { return GetCharWidth32W(hdc, first, last, widths); }

BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int length) {
  return ExtTextOutW(hdc, x, y, 0, nullptr, text, length < 0 ? 0 : UINT(length), nullptr);
}

BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length, const INT* dx) {
  Guard guard(Lock());
  TextTarget t = Target(hdc);
  if (!t) return FALSE;
  if (length > 0 && !text) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DeviceContext& dc = *t.dc;
  bool updateCp = dc.textAlign & TA_UPDATECP;
  if (updateCp) {
    x = dc.position.x;
    y = dc.position.y;
  }
  if (rect && (options & (ETO_OPAQUE | ETO_CLIPPED))) {
    BeginDraw(dc);
    if (options & ETO_OPAQUE)
      FillRect(dc.cr, rect->left, rect->top, double(rect->right) - rect->left, double(rect->bottom) - rect->top,
               dc.bkColor);
    cairo_restore(dc.cr);
  }
  bool clipped = rect && (options & ETO_CLIPPED);
  if (clipped) {
    PushClip(dc, *rect);
  }
  std::u16string_view all(text ? text : u"", length);
  int64_t advance = 0;  // the sum of any advances, positions held to LONG's range
  if (dx) {
    for (size_t i = 0; i < all.size();) {
      size_t len = CharLength(all, i);
      DrawRun(dc, t, ClampToLong(double(x + advance)), y, all.substr(i, len));
      advance += dx[i];
      i += len;
    }
  } else {
    advance = DrawRun(dc, t, x, y, all);
  }
  if (clipped) cairo_restore(dc.cr);
  if (updateCp && !(dc.textAlign & TA_RIGHT)) dc.position.x = ClampToLong(double(x + advance));
  return TRUE;
}

int DrawTextW(HDC hdc, LPCWSTR text, int length, RECT* rect, UINT format) {
  Guard guard(Lock());
  TextTarget t = Target(hdc);
  if (!t) return 0;
  if (!rect || (!text && length != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string content(TextOf(text, length));
  if (!(format & DT_NOPREFIX)) content = StripPrefixes(content);
  std::vector<std::u16string> lines;
  if (format & DT_SINGLELINE) {
    for (char16_t& c : content)
      if (c == u'\r' || c == u'\n') c = u' ';
    lines.push_back(content);
  } else {
    size_t start = 0;
    for (;;) {
      size_t end = content.find(u'\n', start);
      std::u16string line = content.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
      if (!line.empty() && line.back() == u'\r') line.pop_back();
      lines.push_back(line);
      if (end == std::u16string::npos) break;
      start = end + 1;
    }
  }
  const TEXTMETRICW& tm = t.font->metrics;
  std::vector<LONG> widths;
  LONG widest = 0;
  for (const auto& line : lines) {
    widths.push_back(RunOf(t.font, *t.lf, line).Width());
    widest = std::max(widest, widths.back());
  }
  // Positions in 64 bits, held to LONG's range: a rectangle and a line may
  // each span most of it.
  int height = ClampToLong(double(lines.size()) * tm.tmHeight);
  if (format & DT_CALCRECT) {
    rect->right = ClampToLong(double(rect->left) + widest);
    rect->bottom = ClampToLong(double(rect->top) + height);
    return height;
  }
  DeviceContext& dc = *t.dc;
  int64_t top = rect->top;
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) top = rect->top + (int64_t{rect->bottom} - rect->top - tm.tmHeight) / 2;
    else if (format & DT_BOTTOM) top = int64_t{rect->bottom} - tm.tmHeight;
  }
  bool clip = !(format & DT_NOCLIP);
  if (clip) PushClip(dc, *rect);
  UINT savedAlign = dc.textAlign;
  dc.textAlign = TA_LEFT | TA_TOP;
  for (size_t i = 0; i < lines.size(); ++i) {
    int64_t left = rect->left;
    if (format & DT_CENTER) left = rect->left + (int64_t{rect->right} - rect->left - widths[i]) / 2;
    else if (format & DT_RIGHT) left = int64_t{rect->right} - widths[i];
    DrawRun(dc, t, ClampToLong(double(left)), ClampToLong(double(top) + double(i) * tm.tmHeight), lines[i]);
  }
  dc.textAlign = savedAlign;
  if (clip) cairo_restore(dc.cr);
  return height;
}

int DrawTextExW(HDC hdc, LPWSTR text, int length, RECT* rect, UINT format, DRAWTEXTPARAMS*) {
  return DrawTextW(hdc, text, length, rect, format);
}

}  // namespace win
