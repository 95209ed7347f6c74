// What the GDI layer, the print dialogs and the job layer need from the
// spooler beyond the Windows functions: a printer's page, its settings pair
// and its paper areas. Printer names are the Windows names of winspool.h.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/spooler/devmode.h"
#include "platform/wintypes.h"

namespace win {

// The DEVNAMES driver name of every printer of the spooler.
constexpr char16_t kSpoolerDriverName[] = u"winspool";

// One printer page. Lengths in hundredths of a millimetre, for the portrait
// sheet; margins are the unprintable edges of the portrait sheet.
struct SpoolerPage {
  LONG paperWidth;
  LONG paperLength;
  LONG marginLeft;
  LONG marginTop;
  LONG marginRight;
  LONG marginBottom;
  LONG dpiX;  // 600 when the printer reports no resolution
  LONG dpiY;
  SHORT orientation;  // DMORIENT_*
};

// The page of a printer under the given settings (nullptr: the printer's
// defaults). The settings are taken as DocumentProperties takes them with
// DM_IN_BUFFER, so the page is the one a job with them prints on. False with
// ERROR_INVALID_PRINTER_NAME for an unknown printer.
bool rurResolvePrinterPage(std::u16string_view printer, const DEVMODEW* settings, SpoolerPage& page);

// The settings pair of a printer with its defaults, as the silent "return
// defaults" form of the print dialogs gives it: a wide DEVNAMES (driver
// "winspool", the printer, its port; wDefault DN_DEFAULTPRN for the default
// printer) and its DEVMODEW. An empty name means the default printer (the
// first printer when CUPS names none). False with the last error set
// (ERROR_INVALID_PRINTER_NAME; ERROR_FILE_NOT_FOUND: no printers).
struct PrinterSettings {
  std::vector<BYTE> devNames;
  DEVMODEW devMode;
};
bool rurGetPrinterSettings(std::u16string_view printer, PrinterSettings& settings);

// The physical size and unprintable margins of one paper of a printer, in
// hundredths of a millimetre, portrait. False with ERROR_INVALID_PRINTER_NAME
// or, for a paper the printer does not list, ERROR_INVALID_PARAMETER.
struct PaperArea {
  LONG width;
  LONG length;
  LONG leftMargin;
  LONG topMargin;
  LONG rightMargin;
  LONG bottomMargin;
};
bool rurGetPaperArea(std::u16string_view printer, SHORT paperSize, PaperArea& area);

}  // namespace win
