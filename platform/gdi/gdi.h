// GDI on cairo, pango, HarfBuzz and fontconfig: device contexts, fonts and
// text, pens, brushes and shapes, device-independent bitmaps, print jobs.
//
// Contract on Linux:
// - Device units are pixels at the device's resolution: printers at their
//   dpi (600 when the printer gives none), the screen at 96 dpi unless
//   SetScreenDpi says otherwise. Printer origin (0, 0) is the top-left
//   corner of the printable area, as on Windows.
// - Every handle is a 32-bit id; DCs in one table, pens, brushes and fonts in
//   one GDI object table (DeleteObject). A handle that is unknown, or of the
//   wrong kind, is refused: the call fails with ERROR_INVALID_HANDLE.
// - Stock objects live for the process; DeleteObject of one succeeds and
//   does nothing. An object deleted while selected stays usable by that DC
//   until it is deselected or the DC is deleted.
// - Text metrics follow GDI's rules, not pango's line metrics: ascent and
//   descent from the OS/2 usWinAscent/usWinDescent, average width from OS/2
//   xAvgCharWidth (for a stand-in, by the original weighted-lowercase rule,
//   the value the Windows face carries), external leading from the hhea
//   line gap; lfHeight < 0 is the character (em) height, > 0 the cell
//   height, 0 twelve points, all in pixels of the vertical resolution;
//   widths (average and largest width, extents, advances, lfWidth) are in
//   pixels of the horizontal one, so that glyphs keep their shape on paper
//   where the two differ; lfWidth stretches to that average width.
//   Metrics are unhinted (rounded, not grid-fitted), so at screen sizes they
//   may differ by a pixel from hinted Windows values.
//   A font's em, and its em stretched by lfWidth, are held to what FreeType
//   sets: under 65 536 pixels, and under 65 536 points on paper (cairo draws
//   in points), so the largest size depends on the resolutions: 7 864 points
//   at 600 dpi, 65 535 points under 72 dpi, 144 points at 32 767 dpi.
//   Should cairo still put a font face in error, the next text drawn or
//   measured in it has the fonts made anew: no later document inherits it.
//   Widths are sums of whole-pixel glyph advances. Faces: "Courier New" ->
//   Liberation Mono, "Arial" -> Liberation Sans, "Times New Roman" ->
//   Liberation Serif, "MS Mincho" / "ＭＳ 明朝" -> IPAMincho; GetTextFaceW
//   answers the face asked for when a substitute stands in for it.
// - Text is drawn with U+FFFD for a Unicode noncharacter (cairo refuses
//   one); a tab goes to the next stop of eight blanks, but in a line that
//   may run past a million pixels, where pango's stops give out, it is a
//   blank.
// - All calls are thread-safe (one process-wide lock around cairo/pango).
#pragma once

#include <string>
#include <vector>

#include "platform/gdi/dib.h"
#include "platform/gdi/gditypes.h"
#include "platform/gdi/globalmem.h"
#include "platform/gdi/printerpage.h"

namespace win {

// Device contexts ----------------------------------------------------------

// driver "DISPLAY" gives a screen DC; otherwise the printer `device` with its
// settings (may be null) is resolved through the spooler layer's resolver.
HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* settings);
// An information context: measures like the printer DC, cannot print.
HDC CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR output, const DEVMODEW* settings);
BOOL DeleteDC(HDC hdc);
// Applies new settings to a printer DC between pages. The DC, or 0.
HDC ResetDCW(HDC hdc, const DEVMODEW* settings);
// The screen DC (any window). Released with ReleaseDC.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC hdc);
// Sets the screen's resolution and size for screen DCs made afterwards.
void SetScreenDpi(int dpi, int widthPixels = 1920, int heightPixels = 1080);

int GetDeviceCaps(HDC hdc, int index);  // 0 for an unknown DC or index

// Objects -----------------------------------------------------------------

HGDIOBJ GetStockObject(int index);
// Selects a pen, brush or font; returns the one it replaces, 0 on failure.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
HGDIOBJ GetCurrentObject(HDC hdc, UINT objectType);
BOOL DeleteObject(HGDIOBJ object);
// True when some DC has the object selected.
bool IsObjectSelected(HGDIOBJ object);
DWORD GetObjectType(HGDIOBJ object);  // 0 when unknown

HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateHatchBrush(int hatch, COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush);

HFONT CreateFontIndirectW(const LOGFONTW* font);
HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face);
// Copies the LOGFONTW of a font (size sizeof(LOGFONTW)); bytes copied or 0.
int GetObjectW(HGDIOBJ object, int size, void* out);

// Text ---------------------------------------------------------------------

BOOL GetTextMetricsW(HDC hdc, TEXTMETRICW* metrics);
// Face name of the selected font, NUL-terminated and cut to `count`
// characters; the length copied (without the NUL), or with a null buffer the
// size needed (with the NUL). 0 on failure.
int GetTextFaceW(HDC hdc, int count, LPWSTR face);
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR text, int length, SIZE* size);
BOOL GetTextExtentPointW(HDC hdc, LPCWSTR text, int length, SIZE* size);
BOOL GetCharWidthW(HDC hdc, UINT first, UINT last, INT* widths);
BOOL GetCharWidth32W(HDC hdc, UINT first, UINT last, INT* widths);
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR text, int length);
// Options ETO_OPAQUE and ETO_CLIPPED; per-character advances (dx) are used
// when given.
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length,
                 const INT* dx);
// Lines split at line feeds; DT_WORDBREAK and DT_EXPANDTABS are not applied.
// The text height, 0 on failure. length -1: NUL-terminated.
int DrawTextW(HDC hdc, LPCWSTR text, int length, RECT* rect, UINT format);
int DrawTextExW(HDC hdc, LPWSTR text, int length, RECT* rect, UINT format, DRAWTEXTPARAMS* params);

COLORREF SetTextColor(HDC hdc, COLORREF color);  // previous, CLR_INVALID on failure
int SetBkMode(HDC hdc, int mode);  // previous, 0 on failure

// Fonts installed (fontconfig), with the Windows faces our substitutes stand for.
struct FontFaceInfo {
  std::u16string face;
  bool fixedPitch = false;
};
std::vector<FontFaceInfo> EnumFontFaces();

// Shapes ---------------------------------------------------------------------

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous);
BOOL LineTo(HDC hdc, int x, int y);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);

// Bitmaps: a packed DIB (BITMAPINFOHEADER or BITMAPCOREHEADER, colour table,
// bits) drawn scaled. The bits must hold DescribeDib(...).bitsSize bytes.
int SetStretchBltMode(HDC hdc, int mode);
int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc,
                  int srcWidth, int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop);

// Print jobs -------------------------------------------------------------------

// The job id (> 0), or SP_ERROR with the last error set.
int StartDocW(HDC hdc, const DOCINFOW* doc);
int EndDoc(HDC hdc);
int AbortDoc(HDC hdc);
int StartPage(HDC hdc);
int EndPage(HDC hdc);
// Called by EndPage with error 0; FALSE from it aborts the document.
int SetAbortProc(HDC hdc, ABORTPROC proc);

// Counts of live handles (for leak checks in tests).
size_t GdiObjectCount();
size_t DeviceContextCount();

// number * numerator / denominator, rounded half away from zero; -1 on
// overflow or a zero denominator.
inline int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  long long product = static_cast<long long>(number) * numerator;
  long long half = (denominator < 0 ? -denominator : denominator) / 2;
  long long result = product >= 0 ? (product + half) / denominator : (product - half) / denominator;
  if (result > INT32_MAX || result < INT32_MIN) return -1;
  return static_cast<int>(result);
}

}  // namespace win
