// The printer dialogs: SETUP, SETUP_OLD, SETUP_USE_MARGINS and SETUP_EX, and
// the page-setup dialog that SET_PRINTER falls back to.
#include <cstdint>
#include <cstring>

#include "platform/dialogs/printdlg.h"
#include "printwell/printwell.h"
#include "printwell/ui/win/win3ops.h"
#include "printwell/ui/win/win3printers.h"
#include "printwell/ui/win/win3util.h"

namespace {

void* OwnerForTrace(uint32_t owner) { return reinterpret_cast<void*>(static_cast<uintptr_t>(owner)); }

// A dialog's pair becomes the current one (the old blocks are freed when
// the dialog replaced them).
void AdoptPair(win::HGLOBAL devNames, win::HGLOBAL devMode) {
  if (devNames && devMode) w3ReplaceSettings(devNames, devMode);
}

int32_t SyncResult(int32_t copies) { return w3SyncCurrentPrinter(copies) ? 1 : PW_PRINTER_NOT_FOUND; }

int32_t PrintExDialog(uint32_t flags, uint32_t owner, bool margins) {
  SpoolTrace("call_setup_ex(%d, %p, %d, %d)\n", static_cast<int>(flags), OwnerForTrace(owner), 1, margins ? 1 : 0);
  if (!owner) return PW_NO_OWNER_WINDOW;
  W3Settings& current = w3Settings();
  win::PRINTDLGEXW dialog{};
  dialog.lStructSize = 84;
  dialog.hwndOwner = owner;
  dialog.hDevMode = current.devMode;
  dialog.hDevNames = current.devNames;
  dialog.Flags = flags | win::PD_NOSELECTION | win::PD_NOPAGENUMS | win::PD_NOCURRENTPAGE;
  dialog.nMaxPageRanges = 10;
  dialog.nMinPage = 1;
  dialog.nMaxPage = 1000;
  dialog.nCopies = 1;
  dialog.nStartPage = win::START_PAGE_GENERAL;
  win::HRESULT result = win::PrintDlgExW(&dialog);
  AdoptPair(dialog.hDevNames, dialog.hDevMode);
  if (dialog.dwResultAction == win::PD_RESULT_CANCEL) return PW_CANCELLED;
  if (result != win::S_OK) return 0;
  return SyncResult(static_cast<int32_t>(dialog.nCopies));
}

int32_t PrintSetupDialog(uint32_t owner) {
  SpoolTrace("call_setup_16 not traced\n");
  W3Settings& current = w3Settings();
  win::PRINTDLGW dialog{};
  dialog.lStructSize = 66;
  dialog.hwndOwner = owner;
  dialog.hDevMode = current.devMode;
  dialog.hDevNames = current.devNames;
  dialog.Flags = win::PD_PRINTSETUP;
  win::BOOL confirmed = win::PrintDlgW(&dialog);
  AdoptPair(dialog.hDevNames, dialog.hDevMode);
  if (!confirmed) return PW_CANCELLED;
  return SyncResult(dialog.nCopies);
}

}  // namespace

int32_t w3PageSetupDialog(uint32_t owner, bool takeMargins) {
  SpoolTrace("call_setup_32(%d, %p, %d, %d\n)\n", 0, OwnerForTrace(owner), 1, takeMargins ? 1 : 0);
  W3Settings& current = w3Settings();
  win::PAGESETUPDLGW dialog{};
  dialog.lStructSize = 84;
  dialog.hwndOwner = owner;
  dialog.hDevMode = current.devMode;
  dialog.hDevNames = current.devNames;
  win::BOOL confirmed = win::PageSetupDlgW(&dialog);
  AdoptPair(dialog.hDevNames, dialog.hDevMode);
  if (!confirmed) return PW_CANCELLED;
  if (takeMargins) {
    int32_t units = (dialog.Flags & win::PSD_INTHOUSANDTHSOFINCHES) ? 2 : 3;
    w3ApplyDialogMargins(dialog.rtMargin.left / 10, dialog.rtMargin.top / 10, dialog.rtMargin.right / 10,
                         dialog.rtMargin.bottom / 10, units);
  }
  return SyncResult(0);
}

int32_t w3Setup(int32_t op, const uint8_t* record) {
  uint32_t flags = 0, owner = 0;
  if (record) {
    memcpy(&flags, record, sizeof flags);
    memcpy(&owner, record + 4, sizeof owner);
  }
  w3ClearPageColumns();
  w3ClearPrinterUpdate();
  int32_t result;
  switch (op) {
    case PW_SETUP_OLD:
      result = PrintSetupDialog(owner);
      break;
    default:
      // The print dialog is always at hand here, so SETUP and
      // SETUP_USE_MARGINS show it as SETUP_EX does, without margins.
      result = PrintExDialog(flags, owner, false);
      break;
  }
  w3Settings().setupState = result == 1 ? W3_SETUP_DIALOG : W3_SETUP_PROVISIONAL;
  return result;
}
