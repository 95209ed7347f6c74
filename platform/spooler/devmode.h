// Printer settings records: DEVMODE (wide and 8-bit forms) and DEVNAMES,
// with the Windows layouts and values, and the helpers that check and
// convert them. These records cross between our binaries and are stored by
// the client (settings blobs), so their sizes and offsets are fixed:
// DEVMODEW is 220 bytes, DEVMODEA 156, DEVNAMES 8 plus its texts.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

namespace win {

constexpr int CCHDEVICENAME = 32;
constexpr int CCHFORMNAME = 32;
constexpr WORD DM_SPECVERSION = 0x0401;

struct POINTL {
  LONG x;
  LONG y;
};

// The print members of the first union are the only ones the spooler fills;
// the display members share their bytes.
struct DEVMODEW {
  WCHAR dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  union {
    struct {
      SHORT dmOrientation;
      SHORT dmPaperSize;
      SHORT dmPaperLength;  // tenths of a millimetre
      SHORT dmPaperWidth;
      SHORT dmScale;
      SHORT dmCopies;
      SHORT dmDefaultSource;
      SHORT dmPrintQuality;  // dots per inch, or a negative DMRES_* value
    };
    struct {
      POINTL dmPosition;
      DWORD dmDisplayOrientation;
      DWORD dmDisplayFixedOutput;
    };
  };
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  WCHAR dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  union {
    DWORD dmDisplayFlags;
    DWORD dmNup;
  };
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};

struct DEVMODEA {
  BYTE dmDeviceName[CCHDEVICENAME];
  WORD dmSpecVersion;
  WORD dmDriverVersion;
  WORD dmSize;
  WORD dmDriverExtra;
  DWORD dmFields;
  union {
    struct {
      SHORT dmOrientation;
      SHORT dmPaperSize;
      SHORT dmPaperLength;
      SHORT dmPaperWidth;
      SHORT dmScale;
      SHORT dmCopies;
      SHORT dmDefaultSource;
      SHORT dmPrintQuality;
    };
    struct {
      POINTL dmPosition;
      DWORD dmDisplayOrientation;
      DWORD dmDisplayFixedOutput;
    };
  };
  SHORT dmColor;
  SHORT dmDuplex;
  SHORT dmYResolution;
  SHORT dmTTOption;
  SHORT dmCollate;
  BYTE dmFormName[CCHFORMNAME];
  WORD dmLogPixels;
  DWORD dmBitsPerPel;
  DWORD dmPelsWidth;
  DWORD dmPelsHeight;
  union {
    DWORD dmDisplayFlags;
    DWORD dmNup;
  };
  DWORD dmDisplayFrequency;
  DWORD dmICMMethod;
  DWORD dmICMIntent;
  DWORD dmMediaType;
  DWORD dmDitherType;
  DWORD dmReserved1;
  DWORD dmReserved2;
  DWORD dmPanningWidth;
  DWORD dmPanningHeight;
};

// Offsets count characters (WCHARs in the wide form, bytes in the 8-bit
// form) from the start of the record; each text is NUL-terminated.
struct DEVNAMES {
  WORD wDriverOffset;
  WORD wDeviceOffset;
  WORD wOutputOffset;
  WORD wDefault;
};

static_assert(sizeof(DEVMODEW) == 220, "DEVMODEW keeps the Windows size");
static_assert(sizeof(DEVMODEA) == 156, "DEVMODEA keeps the Windows size");
static_assert(offsetof(DEVMODEW, dmFields) == 72 && offsetof(DEVMODEW, dmColor) == 92 &&
              offsetof(DEVMODEW, dmFormName) == 102 && offsetof(DEVMODEW, dmLogPixels) == 166 &&
              offsetof(DEVMODEW, dmBitsPerPel) == 168);
static_assert(offsetof(DEVMODEA, dmFormName) == 70 && offsetof(DEVMODEA, dmBitsPerPel) == 104);
static_assert(sizeof(DEVNAMES) == 8);

// dmFields bits
constexpr DWORD DM_ORIENTATION = 0x00000001;
constexpr DWORD DM_PAPERSIZE = 0x00000002;
constexpr DWORD DM_PAPERLENGTH = 0x00000004;
constexpr DWORD DM_PAPERWIDTH = 0x00000008;
constexpr DWORD DM_SCALE = 0x00000010;
constexpr DWORD DM_POSITION = 0x00000020;
constexpr DWORD DM_NUP = 0x00000040;
constexpr DWORD DM_DISPLAYORIENTATION = 0x00000080;
constexpr DWORD DM_COPIES = 0x00000100;
constexpr DWORD DM_DEFAULTSOURCE = 0x00000200;
constexpr DWORD DM_PRINTQUALITY = 0x00000400;
constexpr DWORD DM_COLOR = 0x00000800;
constexpr DWORD DM_DUPLEX = 0x00001000;
constexpr DWORD DM_YRESOLUTION = 0x00002000;
constexpr DWORD DM_TTOPTION = 0x00004000;
constexpr DWORD DM_COLLATE = 0x00008000;
constexpr DWORD DM_FORMNAME = 0x00010000;
constexpr DWORD DM_LOGPIXELS = 0x00020000;
constexpr DWORD DM_BITSPERPEL = 0x00040000;
constexpr DWORD DM_PELSWIDTH = 0x00080000;
constexpr DWORD DM_PELSHEIGHT = 0x00100000;
constexpr DWORD DM_DISPLAYFLAGS = 0x00200000;
constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;
constexpr DWORD DM_ICMMETHOD = 0x00800000;
constexpr DWORD DM_ICMINTENT = 0x01000000;
constexpr DWORD DM_MEDIATYPE = 0x02000000;
constexpr DWORD DM_DITHERTYPE = 0x04000000;
constexpr DWORD DM_PANNINGWIDTH = 0x08000000;
constexpr DWORD DM_PANNINGHEIGHT = 0x10000000;
constexpr DWORD DM_DISPLAYFIXEDOUTPUT = 0x20000000;

// DocumentProperties modes
constexpr DWORD DM_UPDATE = 1;
constexpr DWORD DM_COPY = 2;
constexpr DWORD DM_PROMPT = 4;
constexpr DWORD DM_MODIFY = 8;
constexpr DWORD DM_OUT_DEFAULT = DM_UPDATE;
constexpr DWORD DM_OUT_BUFFER = DM_COPY;
constexpr DWORD DM_IN_PROMPT = DM_PROMPT;
constexpr DWORD DM_IN_BUFFER = DM_MODIFY;

constexpr LONG IDOK = 1;
constexpr LONG IDCANCEL = 2;

constexpr SHORT DMORIENT_PORTRAIT = 1;
constexpr SHORT DMORIENT_LANDSCAPE = 2;

constexpr SHORT DMDUP_SIMPLEX = 1;
constexpr SHORT DMDUP_VERTICAL = 2;    // long edge
constexpr SHORT DMDUP_HORIZONTAL = 3;  // short edge

constexpr SHORT DMCOLOR_MONOCHROME = 1;
constexpr SHORT DMCOLOR_COLOR = 2;

constexpr SHORT DMCOLLATE_FALSE = 0;
constexpr SHORT DMCOLLATE_TRUE = 1;

constexpr SHORT DMRES_DRAFT = -1;
constexpr SHORT DMRES_LOW = -2;
constexpr SHORT DMRES_MEDIUM = -3;
constexpr SHORT DMRES_HIGH = -4;

constexpr SHORT DMBIN_UPPER = 1;
constexpr SHORT DMBIN_ONLYONE = 1;
constexpr SHORT DMBIN_LOWER = 2;
constexpr SHORT DMBIN_MIDDLE = 3;
constexpr SHORT DMBIN_MANUAL = 4;
constexpr SHORT DMBIN_ENVELOPE = 5;
constexpr SHORT DMBIN_ENVMANUAL = 6;
constexpr SHORT DMBIN_AUTO = 7;
constexpr SHORT DMBIN_TRACTOR = 8;
constexpr SHORT DMBIN_SMALLFMT = 9;
constexpr SHORT DMBIN_LARGEFMT = 10;
constexpr SHORT DMBIN_LARGECAPACITY = 11;
constexpr SHORT DMBIN_CASSETTE = 14;
constexpr SHORT DMBIN_FORMSOURCE = 15;
constexpr SHORT DMBIN_USER = 256;  // driver-specific sources start here

constexpr SHORT DMPAPER_LETTER = 1;
constexpr SHORT DMPAPER_LETTERSMALL = 2;
constexpr SHORT DMPAPER_TABLOID = 3;
constexpr SHORT DMPAPER_LEDGER = 4;
constexpr SHORT DMPAPER_LEGAL = 5;
constexpr SHORT DMPAPER_STATEMENT = 6;
constexpr SHORT DMPAPER_EXECUTIVE = 7;
constexpr SHORT DMPAPER_A3 = 8;
constexpr SHORT DMPAPER_A4 = 9;
constexpr SHORT DMPAPER_A4SMALL = 10;
constexpr SHORT DMPAPER_A5 = 11;
constexpr SHORT DMPAPER_B4 = 12;
constexpr SHORT DMPAPER_B5 = 13;
constexpr SHORT DMPAPER_FOLIO = 14;
constexpr SHORT DMPAPER_QUARTO = 15;
constexpr SHORT DMPAPER_10X14 = 16;
constexpr SHORT DMPAPER_11X17 = 17;
constexpr SHORT DMPAPER_NOTE = 18;
constexpr SHORT DMPAPER_ENV_9 = 19;
constexpr SHORT DMPAPER_ENV_10 = 20;
constexpr SHORT DMPAPER_ENV_11 = 21;
constexpr SHORT DMPAPER_ENV_12 = 22;
constexpr SHORT DMPAPER_ENV_14 = 23;
constexpr SHORT DMPAPER_CSHEET = 24;
constexpr SHORT DMPAPER_DSHEET = 25;
constexpr SHORT DMPAPER_ESHEET = 26;
constexpr SHORT DMPAPER_ENV_DL = 27;
constexpr SHORT DMPAPER_ENV_C5 = 28;
constexpr SHORT DMPAPER_ENV_C3 = 29;
constexpr SHORT DMPAPER_ENV_C4 = 30;
constexpr SHORT DMPAPER_ENV_C6 = 31;
constexpr SHORT DMPAPER_ENV_C65 = 32;
constexpr SHORT DMPAPER_ENV_B4 = 33;
constexpr SHORT DMPAPER_ENV_B5 = 34;
constexpr SHORT DMPAPER_ENV_B6 = 35;
constexpr SHORT DMPAPER_ENV_ITALY = 36;
constexpr SHORT DMPAPER_ENV_MONARCH = 37;
constexpr SHORT DMPAPER_ENV_PERSONAL = 38;
constexpr SHORT DMPAPER_FANFOLD_US = 39;
constexpr SHORT DMPAPER_FANFOLD_STD_GERMAN = 40;
constexpr SHORT DMPAPER_FANFOLD_LGL_GERMAN = 41;
constexpr SHORT DMPAPER_ISO_B4 = 42;
constexpr SHORT DMPAPER_JAPANESE_POSTCARD = 43;
constexpr SHORT DMPAPER_9X11 = 44;
constexpr SHORT DMPAPER_10X11 = 45;
constexpr SHORT DMPAPER_15X11 = 46;
constexpr SHORT DMPAPER_ENV_INVITE = 47;
constexpr SHORT DMPAPER_LETTER_EXTRA = 50;
constexpr SHORT DMPAPER_LEGAL_EXTRA = 51;
constexpr SHORT DMPAPER_TABLOID_EXTRA = 52;
constexpr SHORT DMPAPER_A4_EXTRA = 53;
constexpr SHORT DMPAPER_A_PLUS = 57;
constexpr SHORT DMPAPER_B_PLUS = 58;
constexpr SHORT DMPAPER_LETTER_PLUS = 59;
constexpr SHORT DMPAPER_A4_PLUS = 60;
constexpr SHORT DMPAPER_A3_EXTRA = 63;
constexpr SHORT DMPAPER_A5_EXTRA = 64;
constexpr SHORT DMPAPER_B5_EXTRA = 65;
constexpr SHORT DMPAPER_A2 = 66;
constexpr SHORT DMPAPER_A6 = 70;
constexpr SHORT DMPAPER_JENV_KAKU2 = 71;
constexpr SHORT DMPAPER_JENV_KAKU3 = 72;
constexpr SHORT DMPAPER_JENV_CHOU3 = 73;
constexpr SHORT DMPAPER_JENV_CHOU4 = 74;
constexpr SHORT DMPAPER_B6_JIS = 88;
constexpr SHORT DMPAPER_JENV_YOU4 = 91;
constexpr SHORT DMPAPER_P16K = 93;
constexpr SHORT DMPAPER_P32K = 94;
constexpr SHORT DMPAPER_PENV_1 = 96;
constexpr SHORT DMPAPER_PENV_2 = 97;
constexpr SHORT DMPAPER_PENV_3 = 98;
constexpr SHORT DMPAPER_PENV_4 = 99;
constexpr SHORT DMPAPER_PENV_6 = 101;
constexpr SHORT DMPAPER_PENV_7 = 102;
constexpr SHORT DMPAPER_PENV_8 = 103;
constexpr SHORT DMPAPER_USER = 256;  // driver-specific sizes start here

// The value DEVNAMES carries in wDefault for the default printer.
constexpr WORD DN_DEFAULTPRN = 1;

// --- Helpers (not Windows functions) ---------------------------------------

// True when the block holds a wide DEVMODE whose dmSize (at least up to
// dmFields, at most sizeof(DEVMODEW)) and dmDriverExtra fit inside it.
// The device name need not be terminated (it is cut at 32 characters).
bool rurCheckDevModeW(std::span<const BYTE> block);

// The names a wide DEVNAMES block carries. False when an offset lies outside
// the block or a text has no terminator inside it.
struct DevNamesText {
  std::u16string driver;
  std::u16string device;
  std::u16string output;
  WORD isDefault = 0;
};
bool rurReadDevNamesW(std::span<const BYTE> block, DevNamesText& names);

// A wide DEVNAMES block: header, then driver, device and output names, each
// NUL-terminated, in that order.
std::vector<BYTE> rurMakeDevNamesW(std::u16string_view driver, std::u16string_view device,
                                   std::u16string_view output, WORD isDefault);

// Field-by-field conversions between the two forms; the names go through the
// ANSI code page. dmSize and dmDriverExtra are kept as they are; the driver's
// private bytes are not part of these records.
void rurDevModeWToA(const DEVMODEW& in, DEVMODEA& out);
void rurDevModeAToW(const DEVMODEA& in, DEVMODEW& out);

// Copies text into a fixed WCHAR field, cut to size-1 characters, NUL-padded.
void rurCopyToField(std::u16string_view text, WCHAR* field, size_t size);
// The text of a fixed WCHAR field (up to its first NUL or its end).
std::u16string rurFieldText(const WCHAR* field, size_t size);

}  // namespace win
