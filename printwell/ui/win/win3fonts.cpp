// The print font and its cell: SET_STD_FONT, SET_FONT, SET_LINES_PER_PAGE,
// GET_PAGE_LAYOUT, SET_MARGINS and GET_MARGINS.
#include "printwell/ui/win/win3fonts.h"

#include <cstring>
#include <string>

#include "platform/gdi/cellmetrics.h"
#include "platform/gdi/gdi.h"
#include "printwell/memory/handle.h"
#include "printwell/printwell.h"
#include "printwell/ui/win/win3callbacks.h"
#include "printwell/ui/win/win3device.h"
#include "printwell/ui/win/win3page.h"
#include "printwell/ui/win/win3preferred.h"
#include "printwell/ui/win/win3util.h"

namespace {

// Narrow table fonts (3, 5, 7, 9) are given an average width of the page width over this count.
// For example, a 4800-pixel page gives 36 pixels per character.
constexpr int kWideColumns = 132;
constexpr char16_t kJapaneseFace[] = u"\uFF2D\uFF33 \u660E\u671D";  // "ＭＳ 明朝"

const char* YesNo(bool value) { return value ? "TRUE" : "FALSE"; }

// The host font object of a font handle, traced; NULL when it cannot be locked.
const FontObject* HostFont(int32_t handle) {
  // When no font class is registered, H_get is not called and the result is null, as it is for a
  // handle that cannot be locked.
  const auto* font = w_class_font ? static_cast<const FontObject*>(H_get(handle, w_class_font)) : nullptr;
  if (!font) {
    SpoolTrace("Font from line %d is NULL\n", __LINE__);
    return nullptr;
  }
  SpoolTrace("Font values from line %d\n s.fixed_pitch: %d\n s.device: %d\n s.width: %d\n s.fullheight: %d\n"
             " s.height: %d\n s.widewidth: %d\n s.maxwidth: %d\n",
             __LINE__, font->s_fixed_pitch, font->s_device, font->s_width, font->s_fullheight, font->s_height,
             font->s_widewidth, font->s_maxwidth);
  // b is the font info record whose handle w3ChoosePrintFont takes as the print font for a
  // SET_FONT font.
  const FontInfoRecord& b = font->b;
  SpoolTrace(" b.hFont: %p\n b.height: %d\n b.leading: %d\n b.fullheight: %d\n b.ascent: %d\n b.avgwidth: %d\n"
             " b.maxwidth: %d\n b.width: %d\n b.widewidth: %d\n b.fixed: %s\n b.is_ansi: %s\n",
             reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(b.handle))), b.height, b.leading,
             b.fullHeight, b.ascent, b.averageWidth, b.maximumWidth, b.width, b.wideWidth, YesNo(b.flags & 1),
             YesNo(b.flags & 2));
  return font;
}

// A font of the standard table (2-9), or the preferred font, for the page.
win::HFONT CreatePrintFont(win::HDC dc, int32_t number, W3PageState& page) {
  // The preferred settings are shared state. Columns and points are cleared here after one use, so
  // a later call without new preferences falls back to the table's values.
  W3PreferredFont& preferred = w3PreferredFont();
  // Fonts 4, 5, 8 and 9 are 10 points and the rest 12. For example, 5 is a 10-point narrow Courier
  // New, and 7 is a 12-point narrow Japanese face.
  int points = (number == 4 || number == 5 || number == 8 || number == 9) ? 10 : 12;
  bool narrow = number == 3 || number == 5 || number == 7 || number == 9;
  bool japanese = number >= 6;
  win::LOGFONTW font{};
  // A width of 0 lets GDI choose the width that matches the height.
  font.lfWidth = narrow ? page.pageWidth / kWideColumns : 0;
  font.lfOutPrecision = win::OUT_TT_ONLY_PRECIS;
  std::u16string face = japanese ? kJapaneseFace : u"Courier New";
  font.lfCharSet = japanese ? win::SHIFTJIS_CHARSET : win::ANSI_CHARSET;
  font.lfPitchAndFamily = japanese ? win::FIXED_PITCH : (win::FIXED_PITCH | win::FF_MODERN);
  // Preferred columns replace the narrow width and reset the size to 12 points. A preferred point
  // size, checked next, can still replace those 12.
  if (preferred.columns > 0) {
    font.lfWidth = page.pageWidth / preferred.columns;
    points = 12;
    preferred.columns = 0;  // used once
  }
  if (preferred.points > 0) {
    points = preferred.points;
    preferred.points = 0;
  }
  // A preferred face replaces both the face and the character set. The table's pitch and family
  // stay.
  if (!preferred.face.empty()) {
    face = preferred.face;
    font.lfCharSet = static_cast<win::BYTE>(preferred.charset);
  }
  // A negative height asks for that character height in device pixels. For example, 12 points at
  // 600 dpi gives -100.
  font.lfHeight = -win::MulDiv(points, win::GetDeviceCaps(dc, win::LOGPIXELSY), 72);
  // The face is cut to LF_FACESIZE-1 units. The zero-initialised LOGFONTW keeps the terminating
  // NUL.
  size_t length = std::min<size_t>(face.size(), win::LF_FACESIZE - 1);
  memcpy(font.lfFaceName, face.data(), length * sizeof(char16_t));
  return win::CreateFontIndirectW(&font);
}

// Gets the cell size in one of three ways. With no dc, it uses the host's font info for
// page.printFont. With V43_PRINTER_CELLS set, it uses the dc's text metrics directly. Otherwise it
// uses the win::MeasureCell measurement, with a separate width rule for variable-pitch fonts.
void MeasureCell(win::HDC dc, W3PageState& page) {
  bool jobDc = dc && dc == w_hZelSpoolerDC;
  if (!dc) {
    // Without a device context, the cell is read from the host's record for page.printFont. That
    // font was set by w3ChoosePrintFont only when a font was chosen.
    FontInfoRecord info;
    w3GetFontInfo(page.printFont, &info);
    page.cellHeight = info.fullHeight;
    page.cellWidth = info.width;
    SpoolTrace("get_printer_font_info - modern measurement, hDC == NULL\n fontHeight: %d\n fontWidth: %d\n"
               " printer_is_ansi: %s\n",
               page.cellHeight, page.cellWidth, YesNo(info.flags & 2));
    return;
  }
  win::TEXTMETRICW tm{};
  win::GetTextMetricsW(dc, &tm);
  bool ansi = tm.tmCharSet == win::ANSI_CHARSET;
  if (w3GetValueBool("V43_PRINTER_CELLS")) {
    page.cellHeight = win::CellHeight(tm);
    page.cellWidth = tm.tmAveCharWidth;
    SpoolTrace("get_printer_font_info - V43 measurement\n hDC == w_hZelSpoolerDC: %s\n fontHeight: %d\n"
               " fontWidth: %d\n printer_is_ansi: %s\n",
               YesNo(jobDc), page.cellHeight, page.cellWidth, YesNo(ansi));
    return;
  }
  // These metrics replace the ones read above. The base width is derived from the measured digit
  // width and the average width.
  win::CellMeasure measure;
  win::MeasureCell(dc, measure);
  tm = measure.metrics;
  page.cellHeight = win::CellHeight(tm);
  int32_t width = win::CellBaseWidth(measure.digitsWidth, tm.tmAveCharWidth);
  if (win::IsVariablePitch(tm)) {
    int32_t maximum = tm.tmMaxCharWidth;
    // With OLD_ARIAL_DIMENSIONS set, an Arial face has its maximum width capped at 23 when it is
    // larger.
    if (w3GetValueBool("OLD_ARIAL_DIMENSIONS") && maximum > 23) {
      win::WCHAR face[33] = {};
      win::GetTextFaceW(dc, 33, face);
      if (std::u16string_view(face) == u"Arial") maximum = 23;
    }
    width = win::AdjustVariableCellWidth(width, tm.tmAveCharWidth, maximum, w3GetValueBool("FONT_AUTO_ADJUST"),
                                         w3GetValueShort("FONT_SIZE_ADJUST"));
  }
  page.cellWidth = width;
  SpoolTrace("get_printer_font_info - modern measurements\n hDC == w_hZelSpoolerDC: %s\n fontHeight: %d\n"
             " fontWidth: %d\n printer_is_ansi: %s\n",
             YesNo(jobDc), page.cellHeight, page.cellWidth, YesNo(ansi));
}

}  // namespace

void w3ChoosePrintFont(win::HDC dc) {
  W3PageState& page = w3Page();
  // Any print font from an earlier call is released before the new one is chosen.
  w3ReleasePrintFont();
  // Without a dc, the page keeps the dimensions it already had.
  page.pageHeight = dc ? win::GetDeviceCaps(dc, win::VERTRES) : page.pageHeight;
  page.pageWidth = dc ? win::GetDeviceCaps(dc, win::HORZRES) : page.pageWidth;
  W3PreferredFont& preferred = w3PreferredFont();
  // A preferred face, column count or line count forces a created font even for standard font 0 or
  // 1. In that case table entry 2 is the base.
  bool preferredFont = !preferred.face.empty() || preferred.columns > 0 || preferred.lines > 0;
  win::HFONT font = 0;
  bool created = false;
  // Standard font 1 with no preferences chooses no font, so the dc's current font is what gets
  // measured.
  if (page.stdFont >= 2 || preferredFont) {
    // Fonts are created only on a dc. Without one, created stays false.
    if (dc) font = CreatePrintFont(dc, page.stdFont >= 2 ? page.stdFont : 2, page);
    created = font != 0;
  } else if (page.stdFont == 0) {
    // Standard font 0, set by SET_FONT, uses the host font's own handle. That font is never marked
    // as owned, so only created fonts are shared into ownFont.
    if (const FontObject* host = HostFont(page.fontHandle)) font = static_cast<win::HFONT>(host->b.handle);
  }
  if (font && dc) {
    // SelectObject returns the previous font, which is kept in replacedFont beside fontDc. When
    // selection fails, a created font is deleted and the page keeps no print font.
    win::HGDIOBJ replaced = win::SelectObject(dc, font);
    if (replaced) {
      page.printFont = font;
      page.fontDc = dc;
      page.replacedFont = replaced;
      if (created) page.ownFont = w3Share(font);
    } else if (created) {
      win::DeleteObject(font);
    }
  } else if (font) {
    page.printFont = font;
    if (created) page.ownFont = w3Share(font);
  }
  MeasureCell(dc, page);
  // Preferred lines fix the line height. For example, a 6600-pixel page with 66 lines gives 100
  // pixels. The value is cleared after one use.
  if (preferred.lines > 0) {
    page.fixedLineHeight = page.pageHeight / preferred.lines;
    preferred.lines = 0;  // used once
  }
  // A fixed line height, from preferred lines or SET_LINES_PER_PAGE, overrides the measured cell
  // height.
  if (page.fixedLineHeight > 0) page.cellHeight = page.fixedLineHeight;
  w3RefreshJobCopy();
}

int32_t w3SetStdFont(const uint8_t* buf) {
  int32_t number = buf[0];
  SpoolTrace("SET_STD_FONT: %d\n", number);
  // Only numbers 2 to 9 create table fonts. A value of 1 leaves the dc's own font. Without a job
  // dc, the number takes effect at the next w3ChoosePrintFont.
  if (number < 1 || number > 9) return PW_BAD_ARGUMENT;
  W3PageState& page = w3Page();
  page.stdFont = number;
  if (win::HDC dc = w3CurrentJobDc()) w3ChoosePrintFont(dc);
  w3RefreshJobCopy();
  return 1;
}

int32_t w3SetFont(int32_t handle) {
  SpoolTrace("SET_FONT to %d, w_class_font = %d\n", handle, w_class_font);
  // The handle must be of the registered font class. Setting stdFont to 0 makes w3ChoosePrintFont
  // use this host font.
  if (!w_class_font || H_type(handle) != w_class_font) return PW_BAD_ARGUMENT;
  W3PageState& page = w3Page();
  page.stdFont = 0;
  page.fontHandle = handle;
  if (win::HDC dc = w3CurrentJobDc()) w3ChoosePrintFont(dc);
  w3RefreshJobCopy();
  return 1;
}

int32_t w3GetPageLayout(PageLayout* layout) {
  W3MeasuringDc dc;
  if (!dc.get()) return 0;
  W3PageState& page = w3Page();
  // The font and the margins are recomputed on the measuring dc before dividing. For example,
  // height 6600 minus top and bottom of 300 each, with a 100-pixel cell, gives 60 lines.
  w3ChoosePrintFont(dc.get());
  w3ComputeMargins(dc.get());
  // The 64-bit sums keep large margins from overflowing before w3Clamp.
  int64_t height = int64_t{page.pageHeight} - page.bottom - page.top;
  int64_t width = int64_t{page.pageWidth} - page.right - page.left;
  // A zero cell size reports 0 lines or columns rather than dividing by zero.
  layout->lines_per_page = static_cast<int16_t>(page.cellHeight > 0 ? w3Clamp(height / page.cellHeight) : 0);
  layout->columns_per_page = static_cast<int16_t>(page.cellWidth > 0 ? w3Clamp(width / page.cellWidth) : 0);
  SpoolTrace("GET_PAGE_LAYOUT returning\n lines_per_page: %d\n columns_per_page: %d\n", layout->lines_per_page,
             layout->columns_per_page);
  return 1;
}

int32_t w3SetLinesPerPage(int16_t lines) {
  SpoolTrace("SET_LINES_PER_PAGE setting %d\n", lines);
  // Zero clears the fixed height and remeasures the font. Negative counts are rejected.
  if (lines < 0) return PW_BAD_ARGUMENT;
  W3MeasuringDc dc;
  if (!dc.get()) return 0;
  W3PageState& page = w3Page();
  page.pageHeight = win::GetDeviceCaps(dc.get(), win::VERTRES);
  if (lines > 0) {
    w3ComputeMargins(dc.get());
    // For example, 6000 printable pixels over 60 lines gives 100. The value is at least 1, so very
    // large counts still give a positive cell.
    int64_t height = (int64_t{page.pageHeight} - page.bottom - page.top) / lines;
    // Both fields are set, so a later w3ChoosePrintFont keeps this height through fixedLineHeight.
    page.fixedLineHeight = page.cellHeight = std::max<int32_t>(1, w3Clamp(height));
  } else {
    page.fixedLineHeight = 0;
    w3ChoosePrintFont(dc.get());
  }
  w3RefreshJobCopy();
  return 1;
}

int32_t w3SetMargins(const PrintMargins* margins) {
  W3PageState& page = w3Page();
  // The margins are always kept. They move the position only while a job dc exists and the current
  // page has no output yet.
  page.margins = *margins;
  SpoolTrace("SET_MARGINS setting %d\n", margins->top);
  if (win::HDC dc = w3CurrentJobDc(); dc && !page.pageHasOutput) {
    w3ComputeMargins(dc);
    // The position goes to the top-left corner of the new margins.
    page.y = page.top;
    page.x = page.left;
  }
  w3RefreshJobCopy();
  return 1;
}

int32_t w3GetMargins(PrintMargins* margins) {
  *margins = w3Page().margins;
  SpoolTrace("GET_MARGINS returning %d\n", margins->top);
  return 1;
}
