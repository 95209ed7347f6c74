// The print and page-setup dialogs, Windows-shaped, behind a replaceable
// provider.
//
// Contract on Linux:
// - the "return defaults" forms (PD_RETURNDEFAULT, PSD_RETURNDEFAULT) show
//   nothing and need no provider: they fill hDevNames and hDevMode with new
//   movable global blocks holding the default printer's settings pair (the
//   first printer when CUPS names no default);
// - every other call goes to the installed provider; without one the dialog
//   fails (FALSE, or E_FAIL for PrintDlgExW) and the last error is
//   ERROR_NOT_SUPPORTED. The desktop shell installs a provider that shows the
//   dialog on the GUI thread (the calling worker waits); tests install a
//   scripted one;
// - hDevNames and hDevMode are 32-bit global-memory handles
//   (platform/gdi/globalmem.h) holding a wide DEVNAMES and a DEVMODEW. A
//   dialog that changes the settings may store new handles; the handles it
//   was given then still belong to the caller, who frees them;
// - a provider may be called from any thread, one dialog at a time per
//   caller; the provider decides how dialogs from several threads queue.
#pragma once

#include <memory>

#include "platform/gdi/gditypes.h"

namespace win {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// PRINTDLG / PRINTDLGEX flags
constexpr DWORD PD_ALLPAGES = 0x00000000;
constexpr DWORD PD_SELECTION = 0x00000001;
constexpr DWORD PD_PAGENUMS = 0x00000002;
constexpr DWORD PD_NOSELECTION = 0x00000004;
constexpr DWORD PD_NOPAGENUMS = 0x00000008;
constexpr DWORD PD_COLLATE = 0x00000010;
constexpr DWORD PD_PRINTTOFILE = 0x00000020;
constexpr DWORD PD_PRINTSETUP = 0x00000040;
constexpr DWORD PD_NOWARNING = 0x00000080;
constexpr DWORD PD_RETURNDC = 0x00000100;
constexpr DWORD PD_RETURNIC = 0x00000200;
constexpr DWORD PD_RETURNDEFAULT = 0x00000400;
constexpr DWORD PD_USEDEVMODECOPIES = 0x00040000;
constexpr DWORD PD_USEDEVMODECOPIESANDCOLLATE = 0x00040000;
constexpr DWORD PD_DISABLEPRINTTOFILE = 0x00080000;
constexpr DWORD PD_HIDEPRINTTOFILE = 0x00100000;
constexpr DWORD PD_NONETWORKBUTTON = 0x00200000;
constexpr DWORD PD_CURRENTPAGE = 0x00400000;
constexpr DWORD PD_NOCURRENTPAGE = 0x00800000;

// PRINTDLGEX results
constexpr DWORD PD_RESULT_CANCEL = 0;
constexpr DWORD PD_RESULT_PRINT = 1;
constexpr DWORD PD_RESULT_APPLY = 2;
constexpr DWORD START_PAGE_GENERAL = 0xFFFFFFFF;

// PAGESETUPDLG flags
constexpr DWORD PSD_DEFAULTMINMARGINS = 0x00000000;
constexpr DWORD PSD_INWININIINTLMEASURE = 0x00000000;
constexpr DWORD PSD_MINMARGINS = 0x00000001;
constexpr DWORD PSD_MARGINS = 0x00000002;
constexpr DWORD PSD_INTHOUSANDTHSOFINCHES = 0x00000004;
constexpr DWORD PSD_INHUNDREDTHSOFMILLIMETERS = 0x00000008;
constexpr DWORD PSD_DISABLEMARGINS = 0x00000010;
constexpr DWORD PSD_DISABLEPRINTER = 0x00000020;
constexpr DWORD PSD_NOWARNING = 0x00000080;
constexpr DWORD PSD_DISABLEORIENTATION = 0x00000100;
constexpr DWORD PSD_RETURNDEFAULT = 0x00000400;
constexpr DWORD PSD_DISABLEPAPER = 0x00000200;

// The fields the dialogs use; the hook and template members of the Windows
// structures have no meaning here and are left out.
struct PRINTDLGW {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;
  HGLOBAL hDevNames;
  HDC hDC;
  DWORD Flags;
  WORD nFromPage;
  WORD nToPage;
  WORD nMinPage;
  WORD nMaxPage;
  WORD nCopies;
};

struct PRINTPAGERANGE {
  DWORD nFromPage;
  DWORD nToPage;
};

struct PRINTDLGEXW {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;
  HGLOBAL hDevNames;
  HDC hDC;
  DWORD Flags;
  DWORD Flags2;
  DWORD ExclusionFlags;
  DWORD nPageRanges;
  DWORD nMaxPageRanges;
  PRINTPAGERANGE* lpPageRanges;
  DWORD nMinPage;
  DWORD nMaxPage;
  DWORD nCopies;
  DWORD nStartPage;
  DWORD dwResultAction;
};

struct PAGESETUPDLGW {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;
  HGLOBAL hDevNames;
  DWORD Flags;
  POINT ptPaperSize;
  RECT rtMinMargin;
  RECT rtMargin;
};

// Shows the dialogs. Each call fills the structure as the Windows dialog
// does: the settings handles (new ones when the choice changed), the copies,
// the margins, the result action.
class PrintDialogProvider {
 public:
  virtual ~PrintDialogProvider() = default;
  // TRUE when the user confirmed.
  virtual BOOL PageSetup(PAGESETUPDLGW& dialog) = 0;
  virtual BOOL Print(PRINTDLGW& dialog) = 0;
  // S_OK with dwResultAction set (PD_RESULT_CANCEL when cancelled), or a
  // failure code.
  virtual HRESULT PrintEx(PRINTDLGEXW& dialog) = 0;
};

// Installs the provider (nullptr: none) and returns the one it replaces.
std::shared_ptr<PrintDialogProvider> rurSetPrintDialogProvider(std::shared_ptr<PrintDialogProvider> provider);

BOOL PageSetupDlgW(PAGESETUPDLGW* dialog);
BOOL PrintDlgW(PRINTDLGW* dialog);
HRESULT PrintDlgExW(PRINTDLGEXW* dialog);

// Our addition: new movable global blocks holding a printer's settings pair
// with its defaults (empty name: the default printer). False with the last
// error of the spooler layer; nothing is allocated then.
bool rurAllocPrinterSettings(const WCHAR* printer, HGLOBAL& devNames, HGLOBAL& devMode);

// Our addition: new movable global blocks holding a settings pair. False
// with ERROR_NOT_ENOUGH_MEMORY; nothing is allocated then.
struct PrinterSettings;
bool rurAllocSettingsBlocks(const PrinterSettings& settings, HGLOBAL& devNames, HGLOBAL& devMode);

// A new movable global block holding a copy of the bytes (the settings
// blocks the dialogs exchange); 0 when memory ran out or size is 0.
HGLOBAL rurGlobalCopy(const void* bytes, size_t size);

}  // namespace win
