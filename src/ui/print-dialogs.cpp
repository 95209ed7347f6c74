// The platform's TRUE and FALSE come before the toolkit's macros of that name.
#include "ui/print-dialogs.h"

#include "platform/codepage.h"
#include "platform/dialogs/printdlg.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/globalmem.h"
#include "platform/spooler/printersettings.h"
#include "platform/spooler/winspool.h"

#include <wx/app.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/application.h"
#include "ui/print-dialog-windows.h"

namespace ui {
namespace {

using namespace win;

// Default margins when the caller gives none: one inch, or 25 mm.
constexpr LONG kDefaultMarginInches = 1000;
// Both values are in the caller's units: 1000 thousandths of an inch and 2500 hundredths of a
// millimetre.
constexpr LONG kDefaultMarginMm = 2500;

// Copies the whole global block into a vector. A null handle, a zero-size block or a failed lock
// gives an empty vector, and the readers below treat that as no block.
std::vector<BYTE> BlockBytes(HGLOBAL block) {
  std::vector<BYTE> bytes;
  const size_t size = block ? GlobalSize(block) : 0;
  if (const void* at = size ? GlobalLock(block) : nullptr) {
    bytes.assign(static_cast<const BYTE*>(at), static_cast<const BYTE*>(at) + size);
    GlobalUnlock(block);
  }
  return bytes;
}

// What the caller's settings pair says: the printer (the DEVNAMES device, else
// the DEVMODE device) and the DEVMODE when it is a sound one.
struct CallerSettings {
  std::u16string printer;
  std::optional<DEVMODEW> devMode;
};

// DEVNAMES is read after DEVMODE, so its device name, when not empty, replaces the name taken from
// the DEVMODE.
CallerSettings ReadCaller(HGLOBAL devNames, HGLOBAL devMode) {
  CallerSettings caller;
  const std::vector<BYTE> mode = BlockBytes(devMode);
  if (rurCheckDevModeW(mode)) {
    caller.devMode.emplace();
    // The DEVMODE is zero-filled and then copied up to sizeof(DEVMODEW). A shorter block leaves
    // the trailing fields zero, and a longer block's extra driver bytes are dropped.
    std::memset(&*caller.devMode, 0, sizeof(DEVMODEW));
    std::memcpy(&*caller.devMode, mode.data(), std::min(mode.size(), sizeof(DEVMODEW)));
    caller.printer = rurFieldText(caller.devMode->dmDeviceName, CCHDEVICENAME);
  }
  DevNamesText names;
  if (rurReadDevNamesW(BlockBytes(devNames), names) && !names.device.empty()) caller.printer = names.device;
  return caller;
}

// The printers, the default first; empty when there are none.
std::vector<std::u16string> PrinterNames() {
  // The first call, with no buffer, only learns the size in bytes; the second fills the buffer.
  // Level 4 gives PRINTER_INFO_4W records.
  DWORD needed = 0, count = 0;
  EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed, &count);
  std::vector<BYTE> buffer(needed);
  std::vector<std::u16string> names;
  if (!needed || !EnumPrintersW(PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, nullptr, 4, buffer.data(), needed,
                                &needed, &count))
    return names;
  // The name pointers point into the buffer, so each name is copied into a string before the
  // buffer goes.
  const auto* records = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
  for (DWORD i = 0; i < count; ++i) names.emplace_back(records[i].pPrinterName);
  return names;
}

// The caller's printer when the spooler knows it, else the default printer;
// empty when there is none.
std::u16string KnownOrDefault(const std::u16string& wanted) {
  HANDLE32 handle = 0;
  // Opening the printer only checks that the spooler knows the name; the handle is closed at once.
  if (!wanted.empty() && OpenPrinterW(wanted.c_str(), &handle, nullptr)) {
    ClosePrinter(handle);
    return wanted;
  }
  DWORD size = 0;
  // The first call reports the length including the terminating null; after the second call that
  // null is cut off, so a size of 8 leaves 7 characters.
  GetDefaultPrinterW(nullptr, &size);
  std::u16string name(size, u'\0');
  if (!size || !GetDefaultPrinterW(name.data(), &size)) return {};
  name.resize(size ? size - 1 : 0);
  return name;
}

// The printer's settings with the caller's DEVMODE (when given) and `change`
// laid over its defaults, as the printer takes them.
bool ResolveSettings(const std::u16string& printer, const std::optional<DEVMODEW>& base,
                     const std::function<void(DEVMODEW&)>& change, PrinterSettings& settings) {
  // Starts from the printer's own settings, applies `change` to the caller's DEVMODE (or to those
  // settings), and lets DocumentPropertiesW merge the result into settings.devMode as the driver
  // accepts it.
  if (!rurGetPrinterSettings(printer, settings)) return false;
  DEVMODEW wanted = base ? *base : settings.devMode;
  change(wanted);
  HANDLE32 handle = 0;
  if (!OpenPrinterW(printer.c_str(), &handle, nullptr)) return false;
  const LONG result = DocumentPropertiesW(0, handle, nullptr, &settings.devMode, &wanted, DM_IN_BUFFER | DM_OUT_BUFFER);
  ClosePrinter(handle);
  // Any result other than IDOK, including an error, fails the whole resolution.
  return result == IDOK;
}

// Shows a window on the GUI thread; false when it could not be shown there
// (no GUI, or the main loop has ended), which the dialogs take as Cancel.
bool ShowOnGui(const std::function<void(wxWindow* parent)>& show) {
  Application* app = GetApplication();
  // The lambda runs on the GUI thread while this worker waits; the application's top window, when
  // there is one, is the dialog's parent.
  return app && app->RunOnGuiAndWait([&] { show(wxTheApp ? wxTheApp->GetTopWindow() : nullptr); });
}

// kCancelled covers both the user's Cancel and a window that could not be shown; kFailed covers
// spooler, context or allocation failures.
enum class Answer { kConfirmed, kCancelled, kFailed };

// The print dialog over the fields PRINTDLGW and PRINTDLGEXW share.
Answer RunPrintDialog(DWORD& flags, HGLOBAL& devNames, HGLOBAL& devMode, DWORD& copies, HDC& dc) {
  const CallerSettings caller = ReadCaller(devNames, devMode);
  const std::vector<std::u16string> printers = PrinterNames();
  // With no printers the dialog is never shown, and ERROR_FILE_NOT_FOUND is left as the last
  // error.
  if (printers.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return Answer::kFailed;
  }
  PrintChoice choice;
  for (const auto& name : printers) choice.printers.push_back(WideToUtf8(name));
  const auto current = std::find(printers.begin(), printers.end(), caller.printer);
  // The caller's printer is selected in advance; an unknown or empty name selects index 0.
  choice.printer = current == printers.end() ? 0 : static_cast<int>(current - printers.begin());
  int fromDevMode = 0;
  if (caller.devMode && (caller.devMode->dmFields & DM_COPIES)) fromDevMode = caller.devMode->dmCopies;
  // The larger of the caller's copies and the DEVMODE's copies is shown, clamped to the dialog's
  // range: nCopies 0 with dmCopies 3 shows 3, and 0 with no DEVMODE copies shows 1.
  choice.copies = std::clamp<int>(std::max<int>(static_cast<int>(copies), fromDevMode), 1, 9999);

  bool confirmed = false;
  if (!ShowOnGui([&](wxWindow* parent) { confirmed = AskPrintChoice(parent, choice); }) || !confirmed)
    return Answer::kCancelled;

  // As on Windows: the copies go to the DEVMODE only for a caller that lets
  // the driver make them; otherwise the caller prints them itself.
  const bool driverCopies = flags & PD_USEDEVMODECOPIESANDCOLLATE;
  const std::u16string& printer = printers[choice.printer];
  PrinterSettings settings;
  auto setCopies = [&](DEVMODEW& dm) {
    dm.dmFields |= DM_COPIES;
    dm.dmCopies = static_cast<SHORT>(driverCopies ? choice.copies : 1);
  };
  if (!ResolveSettings(printer, caller.devMode, setCopies, settings)) return Answer::kFailed;
  // PD_RETURNDC wins when both flags are set; either way the context is made from the resolved
  // DEVMODE, not from the caller's.
  if (flags & (PD_RETURNDC | PD_RETURNIC)) {
    const auto create = (flags & PD_RETURNDC) ? &CreateDCW : &CreateICW;
    dc = create(nullptr, printer.c_str(), nullptr, &settings.devMode);
    if (!dc) return Answer::kFailed;
  }
  if (!rurAllocSettingsBlocks(settings, devNames, devMode)) {
    // The new context is deleted and dc reset to 0, so a failed answer hands back no context.
    if (dc) DeleteDC(std::exchange(dc, 0));
    return Answer::kFailed;
  }
  // With driver copies the caller is told 1, because the driver repeats the pages; otherwise the
  // chosen count goes back for the caller to print.
  copies = driverCopies ? 1 : static_cast<DWORD>(choice.copies);
  flags &= ~(PD_SELECTION | PD_PAGENUMS | PD_CURRENTPAGE);  // the dialog prints all pages
  return Answer::kConfirmed;
}

// Converts hundredths of a millimetre to thousandths of an inch, rounding to the nearest: 21000
// (210 mm) gives (2100000 + 127) / 254 = 8268. The 64-bit product keeps large sizes from
// overflowing. For millimetre callers the value comes back unchanged.
LONG ToUnits(LONG hundredthsMm, bool inches) {
  return inches ? static_cast<LONG>((static_cast<int64_t>(hundredthsMm) * 100 + 127) / 254) : hundredthsMm;
}

// The provider the program installs.
class WxPrintDialogs : public PrintDialogProvider {
 public:
  BOOL PageSetup(PAGESETUPDLGW& dialog) override;
  BOOL Print(PRINTDLGW& dialog) override;
  HRESULT PrintEx(PRINTDLGEXW& dialog) override;
};

// nCopies is a WORD here, so it goes through a DWORD and is narrowed back; it is left untouched
// unless the user confirmed.
BOOL WxPrintDialogs::Print(PRINTDLGW& dialog) {
  DWORD copies = dialog.nCopies;
  const Answer answer = RunPrintDialog(dialog.Flags, dialog.hDevNames, dialog.hDevMode, copies, dialog.hDC);
  if (answer != Answer::kConfirmed) return FALSE;
  dialog.nCopies = static_cast<WORD>(copies);
  return TRUE;
}

// Cancel is reported through dwResultAction with S_OK, and only a failure returns E_FAIL;
// nPageRanges is cleared on confirmation because the dialog prints all pages.
HRESULT WxPrintDialogs::PrintEx(PRINTDLGEXW& dialog) {
  const Answer answer = RunPrintDialog(dialog.Flags, dialog.hDevNames, dialog.hDevMode, dialog.nCopies, dialog.hDC);
  dialog.dwResultAction = answer == Answer::kConfirmed ? PD_RESULT_PRINT : PD_RESULT_CANCEL;
  if (answer == Answer::kConfirmed) dialog.nPageRanges = 0;
  return answer == Answer::kFailed ? E_FAIL : S_OK;
}

BOOL WxPrintDialogs::PageSetup(PAGESETUPDLGW& dialog) {
  const CallerSettings caller = ReadCaller(dialog.hDevNames, dialog.hDevMode);
  const std::u16string printer = KnownOrDefault(caller.printer);
  PrinterSettings current;
  // The dialog starts from the caller's printer when the spooler knows it, else from the default
  // printer, with the caller's DEVMODE resolved against it; with no printer it returns FALSE.
  if (printer.empty() || !ResolveSettings(printer, caller.devMode, [](DEVMODEW&) {}, current)) return FALSE;

  // The printer's papers: their codes and names.
  const int count = DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERS, nullptr, nullptr);
  // A negative count, which is an error, sizes both vectors to zero, and the check below ends the
  // call.
  std::vector<WORD> codes(std::max(count, 0));
  std::vector<WCHAR> paperNames(codes.size() * DC_PAPERNAME_LENGTH);
  // Both lists must report the same count as the first query, so codes and names match index by
  // index; the names are read as fixed slots through rurFieldText.
  if (count <= 0 ||
      DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERS, reinterpret_cast<LPWSTR>(codes.data()), nullptr) !=
          count ||
      DeviceCapabilitiesW(printer.c_str(), nullptr, DC_PAPERNAMES, paperNames.data(), nullptr) != count)
    return FALSE;

  PageChoice choice;
  choice.printer = WideToUtf8(printer);
  for (int i = 0; i < count; ++i)
    choice.papers.push_back(WideToUtf8(rurFieldText(&paperNames[i * DC_PAPERNAME_LENGTH], DC_PAPERNAME_LENGTH)));
  const auto paper = std::find(codes.begin(), codes.end(), static_cast<WORD>(current.devMode.dmPaperSize));
  // The current paper code selects its name in advance; a code the printer does not list selects
  // index 0.
  choice.paper = paper == codes.end() ? 0 : static_cast<int>(paper - codes.begin());
  choice.landscape = current.devMode.dmOrientation == DMORIENT_LANDSCAPE;
  choice.inches = dialog.Flags & PSD_INTHOUSANDTHSOFINCHES;
  // Without PSD_MINMARGINS the minimums stay zero.
  if (dialog.Flags & PSD_MINMARGINS) {
    const RECT& m = dialog.rtMinMargin;
    choice.minMargins = {m.left, m.top, m.right, m.bottom};
  }
  if (dialog.Flags & PSD_MARGINS) {
    const RECT& m = dialog.rtMargin;
    choice.margins = {m.left, m.top, m.right, m.bottom};
  } else {
    choice.margins.fill(choice.inches ? kDefaultMarginInches : kDefaultMarginMm);
  }
  // Each margin is raised to at least its minimum, the spin control's lower bound: a margin of 500
  // over a minimum of 635 shows as 635.
  for (size_t i = 0; i < choice.margins.size(); ++i) choice.margins[i] = std::max(choice.margins[i], choice.minMargins[i]);
  choice.paperFixed = dialog.Flags & PSD_DISABLEPAPER;
  choice.orientationFixed = dialog.Flags & PSD_DISABLEORIENTATION;
  choice.marginsFixed = dialog.Flags & PSD_DISABLEMARGINS;

  bool confirmed = false;
  if (!ShowOnGui([&](wxWindow* parent) { confirmed = AskPageChoice(parent, choice); }) || !confirmed) return FALSE;

  // choice.paper also indexes codes, because the names were built from the same count.
  const SHORT paperSize = static_cast<SHORT>(codes[choice.paper]);
  PrinterSettings chosen;
  PaperArea area;
  auto setPage = [&](DEVMODEW& dm) {
    dm.dmFields |= DM_PAPERSIZE | DM_ORIENTATION;
    dm.dmFields &= ~(DM_PAPERLENGTH | DM_PAPERWIDTH | DM_FORMNAME);  // the paper size names the sheet
    dm.dmPaperSize = paperSize;
    dm.dmOrientation = choice.landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  };
  // The chosen paper and orientation are laid over the caller's DEVMODE, not over the first
  // resolution; then the paper's area is read and new blocks replace the handles.
  if (!ResolveSettings(printer, caller.devMode, setPage, chosen) || !rurGetPaperArea(printer, paperSize, area) ||
      !rurAllocSettingsBlocks(chosen, dialog.hDevNames, dialog.hDevMode))
    return FALSE;
  // With no unit flag set, the result is declared in hundredths of a millimetre, the units the
  // dialog used because choice.inches is false.
  if (!(dialog.Flags & PSD_INTHOUSANDTHSOFINCHES)) dialog.Flags |= PSD_INHUNDREDTHSOFMILLIMETERS;
  const LONG width = ToUnits(area.width, choice.inches), length = ToUnits(area.length, choice.inches);
  // Landscape swaps the sheet's width and length: an area of 21000 by 29700 hundredths of a
  // millimetre is reported as 29700 by 21000.
  dialog.ptPaperSize = choice.landscape ? POINT{length, width} : POINT{width, length};
  dialog.rtMargin = {choice.margins[0], choice.margins[1], choice.margins[2], choice.margins[3]};
  return TRUE;
}

}  // namespace

// The platform receives the provider as a shared pointer; removing it sets the provider to
// nullptr.
void InstallPrintDialogs() { rurSetPrintDialogProvider(std::make_shared<WxPrintDialogs>()); }

void RemovePrintDialogs() { rurSetPrintDialogProvider(nullptr); }

}  // namespace ui
