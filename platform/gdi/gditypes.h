// Windows-shaped GDI types, records and constant values.
//
// Handles are 32-bit ids in the platform's process-wide tables (see
// platform/handletable.h), never pointers. The records keep the Windows field
// names and, where they cross between our binaries, the Windows layouts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wintypes.h"

namespace win {

using HDC = uint32_t;
using HGDIOBJ = uint32_t;
using HFONT = uint32_t;
using HPEN = uint32_t;
using HBRUSH = uint32_t;
using HBITMAP = uint32_t;
using HGLOBAL = uint32_t;
using HWND = uint32_t;
using COLORREF = DWORD;  // 0x00BBGGRR
using LPARAM = intptr_t;

// Packs red into the low byte, green into the next and blue into the third, leaving the top byte
// zero; RGB(255, 128, 0) is 0x000080FF.
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b) {
  return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
// The high byte is dropped, so GetRValue(CLR_INVALID) reads 0xFF as if it were full red; check for
// CLR_INVALID before splitting a returned colour.
constexpr BYTE GetRValue(COLORREF c) { return BYTE(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return BYTE((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return BYTE((c >> 16) & 0xFF); }
// It has the top byte set, which RGB never produces, so it cannot be mistaken for a real colour.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

struct POINT {
  LONG x;
  LONG y;
};
struct SIZE {
  LONG cx;
  LONG cy;
};
struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

// GetDeviceCaps indices.
enum : INT {
  DRIVERVERSION = 0,
  TECHNOLOGY = 2,
  HORZSIZE = 4,
  VERTSIZE = 6,
  HORZRES = 8,
  VERTRES = 10,
  BITSPIXEL = 12,
  PLANES = 14,
  NUMBRUSHES = 16,
  NUMPENS = 18,
  NUMFONTS = 22,
  NUMCOLORS = 24,
  CURVECAPS = 28,
  LINECAPS = 30,
  POLYGONALCAPS = 32,
  TEXTCAPS = 34,
  CLIPCAPS = 36,
  RASTERCAPS = 38,
  ASPECTX = 40,
  ASPECTY = 42,
  ASPECTXY = 44,
  LOGPIXELSX = 88,
  LOGPIXELSY = 90,
  SIZEPALETTE = 104,
  PHYSICALWIDTH = 110,
  PHYSICALHEIGHT = 111,
  PHYSICALOFFSETX = 112,
  PHYSICALOFFSETY = 113,
  SCALINGFACTORX = 114,
  SCALINGFACTORY = 115,
};

// TECHNOLOGY values.
enum : INT { DT_PLOTTER = 0, DT_RASDISPLAY = 1, DT_RASPRINTER = 2 };

// RASTERCAPS bits.
enum : INT {
  RC_BITBLT = 0x0001,
  RC_SCALING = 0x0004,
  RC_DI_BITMAP = 0x0080,
  RC_DIBTODEV = 0x0200,
  RC_STRETCHBLT = 0x0800,
  RC_STRETCHDIB = 0x2000,
};

// GetStockObject indices.
enum : INT {
  WHITE_BRUSH = 0,
  LTGRAY_BRUSH = 1,
  GRAY_BRUSH = 2,
  DKGRAY_BRUSH = 3,
  BLACK_BRUSH = 4,
  NULL_BRUSH = 5,
  // HOLLOW_BRUSH is the same index as NULL_BRUSH, so GetStockObject answers both with one object.
  HOLLOW_BRUSH = NULL_BRUSH,
  WHITE_PEN = 6,
  BLACK_PEN = 7,
  NULL_PEN = 8,
  OEM_FIXED_FONT = 10,
  ANSI_FIXED_FONT = 11,
  ANSI_VAR_FONT = 12,
  SYSTEM_FONT = 13,
  DEVICE_DEFAULT_FONT = 14,
  SYSTEM_FIXED_FONT = 16,
  DEFAULT_GUI_FONT = 17,
};

// GetObjectType values.
enum : DWORD { OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_DC = 3, OBJ_FONT = 6, OBJ_BITMAP = 7 };

// Pens.
enum : INT {
  PS_SOLID = 0,
  PS_DASH = 1,
  PS_DOT = 2,
  PS_DASHDOT = 3,
  PS_DASHDOTDOT = 4,
  PS_NULL = 5,
  PS_INSIDEFRAME = 6,
};

// Brushes.
enum : UINT { BS_SOLID = 0, BS_NULL = 1, BS_HOLLOW = BS_NULL, BS_HATCHED = 2 };
enum : INT {
  HS_HORIZONTAL = 0,
  HS_VERTICAL = 1,
  HS_FDIAGONAL = 2,
  HS_BDIAGONAL = 3,
  HS_CROSS = 4,
  HS_DIAGCROSS = 5,
};

// lbHatch is pointer-sized, so sizeof(LOGBRUSH) follows the build's pointer width rather than a
// fixed layout.
struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  uintptr_t lbHatch;
};

// Background modes, text alignment, ExtTextOut options, DrawText formats.
enum : INT { TRANSPARENT = 1, OPAQUE = 2 };
// The zero values (TA_NOUPDATECP, TA_LEFT, TA_TOP) are defaults that no bit test can find. The
// groups also share bits: TA_CENTER (6) contains TA_RIGHT's bit 2, and TA_BASELINE (24) contains
// TA_BOTTOM's bit 8. So compare (align & TA_CENTER) with each horizontal value, and (align &
// TA_BASELINE) with each vertical one, rather than testing a single bit.
enum : UINT {
  TA_NOUPDATECP = 0,
  TA_UPDATECP = 1,
  TA_LEFT = 0,
  TA_RIGHT = 2,
  TA_CENTER = 6,
  TA_TOP = 0,
  TA_BOTTOM = 8,
  TA_BASELINE = 24,
};
// All bits set, the same pattern as CLR_INVALID.
constexpr UINT GDI_ERROR = 0xFFFFFFFF;
enum : UINT { ETO_OPAQUE = 0x0002, ETO_CLIPPED = 0x0004 };
enum : UINT {
  // DT_TOP and DT_LEFT are zero: the alignment a format gets when neither the vertical nor the
  // horizontal bits are set.
  DT_TOP = 0x0000,
  DT_LEFT = 0x0000,
  DT_CENTER = 0x0001,
  DT_RIGHT = 0x0002,
  DT_VCENTER = 0x0004,
  DT_BOTTOM = 0x0008,
  DT_WORDBREAK = 0x0010,
  DT_SINGLELINE = 0x0020,
  DT_EXPANDTABS = 0x0040,
  DT_NOCLIP = 0x0100,
  DT_CALCRECT = 0x0400,
  DT_NOPREFIX = 0x0800,
};

struct DRAWTEXTPARAMS {
  UINT cbSize;
  INT iTabLength;
  INT iLeftMargin;
  INT iRightMargin;
  UINT uiLengthDrawn;
};

// Fonts.
constexpr int LF_FACESIZE = 32;

enum : LONG { FW_DONTCARE = 0, FW_NORMAL = 400, FW_BOLD = 700 };
enum : BYTE {
  ANSI_CHARSET = 0,
  DEFAULT_CHARSET = 1,
  SYMBOL_CHARSET = 2,
  SHIFTJIS_CHARSET = 128,
  OEM_CHARSET = 255,
};
enum : BYTE {
  OUT_DEFAULT_PRECIS = 0,
  OUT_CHARACTER_PRECIS = 2,
  OUT_TT_ONLY_PRECIS = 7,
  CLIP_DEFAULT_PRECIS = 0,
  CLIP_CHARACTER_PRECIS = 1,
  DEFAULT_QUALITY = 0,
};
enum : BYTE {
  DEFAULT_PITCH = 0,
  FIXED_PITCH = 1,
  VARIABLE_PITCH = 2,
  FF_DONTCARE = 0x00,
  FF_ROMAN = 0x10,
  FF_SWISS = 0x20,
  FF_MODERN = 0x30,
  FF_SCRIPT = 0x40,
  FF_DECORATIVE = 0x50,
};
// tmPitchAndFamily bits. TMPF_FIXED_PITCH is SET for a variable-pitch font
// and clear for a fixed-pitch one (the Windows meaning, inverted by name).
enum : BYTE { TMPF_FIXED_PITCH = 0x01, TMPF_VECTOR = 0x02, TMPF_TRUETYPE = 0x04, TMPF_DEVICE = 0x08 };

struct LOGFONTW {
  LONG lfHeight;  // < 0: character (em) height; > 0: cell height; 0: default
  LONG lfWidth;   // average character width; 0: natural
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  WCHAR lfFaceName[LF_FACESIZE];
};
// Five LONGs (20 bytes), eight BYTEs (8) and 32 WCHARs (64) make 92 with no padding, which holds
// only with a 32-bit LONG and a 16-bit WCHAR; GetObjectW copies this size.
static_assert(sizeof(LOGFONTW) == 92);

struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
// Eleven LONGs (44), four WCHARs (8) and five BYTEs (5) make 57, padded to 60 for LONG alignment.
static_assert(sizeof(TEXTMETRICW) == 60);

// Bitmaps (device-independent). Little-endian, packed as on Windows.
enum : DWORD { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };
enum : UINT { DIB_RGB_COLORS = 0 };
constexpr DWORD SRCCOPY = 0x00CC0020;
enum : INT { BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4 };

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
  WORD bfType;  // "BM"
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)
static_assert(sizeof(BITMAPFILEHEADER) == 14);

// bcSize and biSize sit at the same offset, so the first DWORD of a packed DIB, 12 or 40, tells
// the two header kinds apart.
struct BITMAPCOREHEADER {
  DWORD bcSize;  // 12
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
};
static_assert(sizeof(BITMAPCOREHEADER) == 12);

struct BITMAPINFOHEADER {
  DWORD biSize;  // 40
  LONG biWidth;
  LONG biHeight;  // > 0 bottom-up, < 0 top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Blue comes first here, while COLORREF keeps red in the low byte, so turning a table entry into a
// COLORREF means swapping red and blue.
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};
struct RGBTRIPLE {
  BYTE rgbtBlue;
  BYTE rgbtGreen;
  BYTE rgbtRed;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  // Declared with one entry; in a packed DIB the colour table runs on past the struct for as many
  // entries as the header calls for, and the bits follow it.
  RGBQUAD bmiColors[1];
};

// Print jobs.
constexpr int SP_ERROR = -1;

struct DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;  // a file name: the document is written there, not spooled
  LPCWSTR lpszDatatype;
  DWORD fwType;
};

using ABORTPROC = BOOL (*)(HDC hdc, int error);

}  // namespace win
