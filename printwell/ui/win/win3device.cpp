// The device of the current printer settings (the DEVNAMES and DEVMODE pair
// of the page state) and the device context for measuring.
#include "printwell/ui/win/win3device.h"

#include <algorithm>
#include <cstring>

#include "platform/dialogs/printdlg.h"
#include "platform/gdi/gdi.h"
#include "platform/spooler/devmode.h"
#include "printwell/printwell.h"
#include "printwell/ui/win/win3page.h"
#include "printwell/ui/win/win3settingsblob.h"
#include "printwell/ui/win/win3util.h"

namespace {

// The bytes of a global block, copied out.
std::vector<uint8_t> BlockBytes(win::HGLOBAL block) {
  size_t size = win::GlobalSize(block);
  std::vector<uint8_t> bytes;
  // A block of no size, such as a null handle, gives no bytes; so does one that will not lock.
  if (!size) return bytes;
  if (const void* at = win::GlobalLock(block)) {
    bytes.assign(static_cast<const uint8_t*>(at), static_cast<const uint8_t*>(at) + size);
    win::GlobalUnlock(block);
  }
  return bytes;
}

void* OwnerForTrace(uint32_t owner) { return reinterpret_cast<void*>(static_cast<uintptr_t>(owner)); }

}  // namespace

bool w3FetchDefaultSettings() {
  win::PAGESETUPDLGW dialog{};
  dialog.lStructSize = 84;
  // PSD_RETURNDEFAULT makes the call answer the default printer's pair without showing the dialog.
  dialog.Flags = win::PSD_RETURNDEFAULT;
  if (!win::PageSetupDlgW(&dialog)) return false;
  w3ReplaceSettings(dialog.hDevNames, dialog.hDevMode);
  return true;
}

bool w3EnsureSettings() {
  const W3Settings& current = w3Settings();
  // Defaults are fetched only when either handle of the current pair is missing.
  return (current.devNames && current.devMode) || w3FetchDefaultSettings();
}

std::u16string w3CurrentDevice() {
  const W3Settings& current = w3Settings();
  win::DevNamesText names;
  std::vector<uint8_t> devNames = BlockBytes(current.devNames);
  if (devNames.size() >= sizeof(win::DEVNAMES)) {
    win::DEVNAMES header;
    memcpy(&header, devNames.data(), sizeof header);
    // DEVNAMES names the device only when it holds a whole header, a nonzero device offset and
    // reads back; otherwise the DEVMODE's dmDeviceName is used.
    if (header.wDeviceOffset != 0 && win::rurReadDevNamesW(devNames, names)) return names.device;
  }
  std::vector<uint8_t> devMode = BlockBytes(current.devMode);
  if (!win::rurCheckDevModeW(devMode)) return {};
  win::DEVMODEW dm{};
  // A shorter DEVMODE leaves the rest of dm zeroed.
  memcpy(&dm, devMode.data(), std::min(devMode.size(), sizeof dm));
  return win::rurFieldText(dm.dmDeviceName, win::CCHDEVICENAME);
}

win::HDC w3MeasuringDC(bool& owned) {
  owned = false;
  // The job's DC belongs to the job, so owned stays false and W3MeasuringDc never deletes it.
  if (win::HDC jobDc = w3CurrentJobDc()) return jobDc;
  std::u16string device;
  if (w3EnsureSettings()) device = w3CurrentDevice();
  win::HDC dc = 0;
  if (!device.empty()) {
    std::vector<uint8_t> devMode = BlockBytes(w3Settings().devMode);
    bool haveMode = win::rurCheckDevModeW(devMode);
    // The DC keeps dmSize + dmDriverExtra bytes: it gets the whole record,
    // at least one structure long.
    if (haveMode && devMode.size() < sizeof(win::DEVMODEW)) devMode.resize(sizeof(win::DEVMODEW), 0);
    // An invalid DEVMODE is passed as null, so the DC takes the driver's defaults.
    const auto* dm = haveMode ? reinterpret_cast<const win::DEVMODEW*>(devMode.data()) : nullptr;
    dc = win::CreateDCW(nullptr, device.c_str(), nullptr, dm);
  }
  if (!dc) {
    // A missing device and a failed CreateDCW both set f_errno to 1 and answer 0.
    f_errno = 1;
    return 0;
  }
  owned = true;
  return dc;
}

W3MeasuringDc::W3MeasuringDc() { _dc = w3MeasuringDC(_owned); }

W3MeasuringDc::~W3MeasuringDc() {
  if (!_owned) return;
  // The print font is deselected before the owned DC is deleted.
  w3DeselectPrintFont(_dc);
  win::DeleteDC(_dc);
}

std::vector<uint8_t> w3CurrentSettingsBlob() {
  if (!w3EnsureSettings()) return {};
  const W3Settings& current = w3Settings();
  // The blob is wide only when A_COBOLCharSet is 65002.
  return w3MakeSettingsBlob(BlockBytes(current.devNames), BlockBytes(current.devMode), A_COBOLCharSet == 65002);
}

int32_t w3PageSetupDialog(uint32_t owner) {
  SpoolTrace("call_setup_32(%d, %p, %d, %d\n)\n", 0, OwnerForTrace(owner), 1, 0);
  auto dialog = w3DialogRecord<win::PAGESETUPDLGW>(84, owner);
  win::BOOL confirmed = win::PageSetupDlgW(&dialog);
  // The dialog's pair is adopted whether the dialog was confirmed or cancelled.
  w3AdoptDialogSettings(dialog.hDevNames, dialog.hDevMode);
  return confirmed ? 1 : PW_CANCELLED;
}
