#include "platform/spooler/printersettings.h"

#include "platform/codepage.h"
#include "platform/spooler/cupsdest.h"
#include "platform/spooler/devmodebuild.h"
#include "platform/winerror.h"

namespace win {

namespace {

bool Printer(std::u16string_view name, spool::PrinterRecord& printer) {
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return false;
  }
  return spool::CachedPrinter(WideToUtf8(name), printer);
}

const spool::Paper* PaperOf(const spool::PrinterRecord& printer, SHORT code) {
  const spool::Paper* paper = printer.caps.FindPaper(code);
  return paper ? paper : printer.caps.FindPaper(printer.caps.paper);
}

}  // namespace

bool rurResolvePrinterPage(std::u16string_view name, const DEVMODEW* settings, SpoolerPage& page) {
  spool::PrinterRecord printer;
  if (!Printer(name, printer)) return false;
  DEVMODEW dm = spool::DefaultDevMode(printer);
  if (settings) spool::MergeDevMode(printer, *settings, dm);
  const spool::Paper* paper = PaperOf(printer, dm.dmPaperSize);
  page = {};
  if (paper) {
    page = {paper->width, paper->length, paper->left, paper->top, paper->right, paper->bottom, 0, 0, 0};
  }
  page.dpiX = dm.dmPrintQuality > 0 ? dm.dmPrintQuality : 600;
  page.dpiY = dm.dmYResolution > 0 ? dm.dmYResolution : page.dpiX;
  page.orientation = dm.dmOrientation;
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool rurGetPrinterSettings(std::u16string_view name, PrinterSettings& settings) {
  std::string utf8 = WideToUtf8(name);
  if (utf8.empty() && !spool::DefaultDestinationName(utf8)) return false;
  spool::PrinterRecord printer;
  if (!spool::CachedPrinter(utf8, printer)) return false;
  settings.devMode = spool::DefaultDevMode(printer);
  settings.devNames = rurMakeDevNamesW(kSpoolerDriverName, Utf8ToWide(printer.dest.name),
                                       Utf8ToWide(printer.dest.port),
                                       printer.dest.isDefault ? DN_DEFAULTPRN : 0);
  SetLastError(ERROR_SUCCESS);
  return true;
}

bool rurGetPaperArea(std::u16string_view name, SHORT paperSize, PaperArea& area) {
  spool::PrinterRecord printer;
  if (!Printer(name, printer)) return false;
  const spool::Paper* paper = printer.caps.FindPaper(paperSize);
  if (!paper) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  area = {paper->width, paper->length, paper->left, paper->top, paper->right, paper->bottom};
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace win
