// The printer dialogs: SETUP, SETUP_OLD, SETUP_USE_MARGINS and SETUP_EX.
#include <cstdint>
#include <cstring>

#include "platform/dialogs/printdlg.h"
#include "printwell/printwell.h"
#include "printwell/ui/win/win3device.h"
#include "printwell/ui/win/win3page.h"
#include "printwell/ui/win/win3printers.h"
#include "printwell/ui/win/win3util.h"

namespace {

void* OwnerForTrace(uint32_t owner) { return reinterpret_cast<void*>(static_cast<uintptr_t>(owner)); }

int32_t SyncResult(int32_t copies) { return w3SyncCurrentPrinter(copies) ? 1 : PW_PRINTER_NOT_FOUND; }

// The print dialog is always at hand here, so SETUP and SETUP_USE_MARGINS
// show it as SETUP_EX does, without margins.
int32_t PrintExDialog(uint32_t flags, uint32_t owner) {
  SpoolTrace("call_setup_ex(%d, %p, %d, %d)\n", static_cast<int>(flags), OwnerForTrace(owner), 1, 0);
  if (!owner) return PW_NO_OWNER_WINDOW;
  auto dialog = w3DialogRecord<win::PRINTDLGEXW>(84, owner);
  dialog.Flags = flags | win::PD_NOSELECTION | win::PD_NOPAGENUMS | win::PD_NOCURRENTPAGE;
  dialog.nMaxPageRanges = 10;
  dialog.nMinPage = 1;
  dialog.nMaxPage = 1000;
  dialog.nCopies = 1;
  dialog.nStartPage = win::START_PAGE_GENERAL;
  win::HRESULT result = win::PrintDlgExW(&dialog);
  w3AdoptDialogSettings(dialog.hDevNames, dialog.hDevMode);
  if (dialog.dwResultAction == win::PD_RESULT_CANCEL) return PW_CANCELLED;
  if (result != win::S_OK) return 0;
  return SyncResult(static_cast<int32_t>(dialog.nCopies));
}

int32_t PrintSetupDialog(uint32_t, uint32_t owner) {
  SpoolTrace("call_setup_16 not traced\n");
  auto dialog = w3DialogRecord<win::PRINTDLGW>(66, owner);
  dialog.Flags = win::PD_PRINTSETUP;
  win::BOOL confirmed = win::PrintDlgW(&dialog);
  w3AdoptDialogSettings(dialog.hDevNames, dialog.hDevMode);
  if (!confirmed) return PW_CANCELLED;
  return SyncResult(dialog.nCopies);
}

// The setup operations' common frame: the record's flags and owner, the
// page columns and the update flag cleared, and the setup state the result
// leaves.
int32_t RunSetup(const uint8_t* record, int32_t (*dialog)(uint32_t flags, uint32_t owner)) {
  uint32_t flags = 0, owner = 0;
  if (record) {
    memcpy(&flags, record, sizeof flags);
    memcpy(&owner, record + 4, sizeof owner);
  }
  w3ClearPageColumns();
  w3ClearPrinterUpdate();
  int32_t result = dialog(flags, owner);
  w3Settings().setupState = result == 1 ? W3_SETUP_DIALOG : W3_SETUP_PROVISIONAL;
  return result;
}

}  // namespace

int32_t w3Setup(const uint8_t* record) { return RunSetup(record, PrintExDialog); }

int32_t w3SetupOld(const uint8_t* record) { return RunSetup(record, PrintSetupDialog); }
