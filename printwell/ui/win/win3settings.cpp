// The current printer settings (a DEVNAMES and DEVMODE pair in global
// memory), the device context for measuring, GET_CAPABILITIES, and the
// settings blobs of GET_SETTINGS_SIZE, GET_SETTINGS and SET_SETTINGS.
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/dialogs/printdlg.h"
#include "platform/gdi/gdi.h"
#include "printwell/printwell.h"
#include "printwell/ui/win/win3ops.h"
#include "printwell/ui/win/win3printers.h"
#include "printwell/ui/win/win3settingsblob.h"
#include "printwell/ui/win/win3util.h"

namespace {

W3Settings g_settings;

void FreeUnlessKept(win::HGLOBAL block) {
  if (block && !w3JobKeepsSettings(block)) win::GlobalFree(block);
}

// The bytes of a global block, copied out.
std::vector<uint8_t> BlockBytes(win::HGLOBAL block) {
  size_t size = win::GlobalSize(block);
  std::vector<uint8_t> bytes;
  if (!size) return bytes;
  if (const void* at = win::GlobalLock(block)) {
    bytes.assign(static_cast<const uint8_t*>(at), static_cast<const uint8_t*>(at) + size);
    win::GlobalUnlock(block);
  }
  return bytes;
}

// The current pair as a blob; empty when there is none.
std::vector<uint8_t> CurrentBlob() {
  if (!w3EnsureSettings()) return {};
  return w3MakeSettingsBlob(BlockBytes(g_settings.devNames), BlockBytes(g_settings.devMode), A_COBOLCharSet == 65002);
}

}  // namespace

W3Settings& w3Settings() { return g_settings; }

void w3DropSettings() {
  FreeUnlessKept(g_settings.devNames);
  FreeUnlessKept(g_settings.devMode);
  g_settings.devNames = g_settings.devMode = 0;
}

void w3ReplaceSettings(win::HGLOBAL devNames, win::HGLOBAL devMode) {
  if (g_settings.devNames != devNames) FreeUnlessKept(g_settings.devNames);
  if (g_settings.devMode != devMode) FreeUnlessKept(g_settings.devMode);
  g_settings.devNames = devNames;
  g_settings.devMode = devMode;
}

bool w3FetchDefaultSettings() {
  win::PAGESETUPDLGW dialog{};
  dialog.lStructSize = 84;
  dialog.Flags = win::PSD_RETURNDEFAULT;
  if (!win::PageSetupDlgW(&dialog)) return false;
  w3ReplaceSettings(dialog.hDevNames, dialog.hDevMode);
  return true;
}

bool w3EnsureSettings() { return (g_settings.devNames && g_settings.devMode) || w3FetchDefaultSettings(); }

std::u16string w3CurrentDevice() {
  win::DevNamesText names;
  std::vector<uint8_t> devNames = BlockBytes(g_settings.devNames);
  if (devNames.size() >= sizeof(win::DEVNAMES)) {
    win::DEVNAMES header;
    memcpy(&header, devNames.data(), sizeof header);
    if (header.wDeviceOffset != 0 && win::rurReadDevNamesW(devNames, names)) return names.device;
  }
  std::vector<uint8_t> devMode = BlockBytes(g_settings.devMode);
  if (!win::rurCheckDevModeW(devMode)) return {};
  win::DEVMODEW dm{};
  memcpy(&dm, devMode.data(), std::min(devMode.size(), sizeof dm));
  return win::rurFieldText(dm.dmDeviceName, win::CCHDEVICENAME);
}

win::HDC w3MeasuringDC(bool& owned) {
  owned = false;
  if (win::HDC jobDc = w3CurrentJobDc()) return jobDc;
  std::u16string device;
  if (w3EnsureSettings()) device = w3CurrentDevice();
  win::HDC dc = 0;
  if (!device.empty()) {
    std::vector<uint8_t> devMode = BlockBytes(g_settings.devMode);
    bool haveMode = win::rurCheckDevModeW(devMode);
    // The DC keeps dmSize + dmDriverExtra bytes: it gets the whole record,
    // at least one structure long.
    if (haveMode && devMode.size() < sizeof(win::DEVMODEW)) devMode.resize(sizeof(win::DEVMODEW), 0);
    const auto* dm = haveMode ? reinterpret_cast<const win::DEVMODEW*>(devMode.data()) : nullptr;
    dc = win::CreateDCW(nullptr, device.c_str(), nullptr, dm);
  }
  if (!dc) {
    f_errno = 1;
    return 0;
  }
  owned = true;
  return dc;
}

int32_t w3GetCapabilities(char* out) {
  bool owned = false;
  win::HDC dc = w3MeasuringDC(owned);
  if (!dc) return 0;
  int capable = (win::GetDeviceCaps(dc, win::RASTERCAPS) & win::RC_BITBLT) ? 1 : 0;
  if (owned) {
    w3DeselectPrintFont(dc);
    win::DeleteDC(dc);
  }
  out[0] = capable ? '1' : '0';
  SpoolTrace("GET_CAPABILITIES returning %d\n", capable);
  return 1;
}

int32_t w3GetSettingsSize() {
  std::vector<uint8_t> blob = CurrentBlob();
  return static_cast<int32_t>(blob.size());
}

int32_t w3GetSettings(uint8_t* buf, int32_t capacity) {
  std::vector<uint8_t> blob = CurrentBlob();
  if (blob.empty()) return 0;
  if (capacity < 0 || static_cast<size_t>(capacity) < blob.size()) return PW_BUFFER_TOO_SMALL;
  memcpy(buf, blob.data(), blob.size());
  int n1 = static_cast<int16_t>(blob[4] | blob[5] << 8);
  int n2 = static_cast<int16_t>(blob[6 + n1] | blob[7 + n1] << 8);
  SpoolTrace("GET_SETTINGS returning WPRT %d <%.*s> %d <%.*s>, %d\n", n1, n1, reinterpret_cast<char*>(buf) + 6, n2,
             n2, reinterpret_cast<char*>(buf) + 8 + n1, static_cast<int>(blob.size()));
  return static_cast<int32_t>(blob.size());
}

int32_t w3SetSettings(const uint8_t* buf, int32_t length) {
  if (w3AnyJobOpen()) return PW_JOB_OPEN;
  if (!buf || length < 0) return PW_BAD_ARGUMENT;
  std::vector<uint8_t> devNames, devMode;
  std::span<const uint8_t> blob(buf, static_cast<size_t>(length));
  if (!w3ReadSettingsBlob(blob, A_COBOLCharSet == 65002, devNames, devMode)) return PW_BAD_ARGUMENT;
  win::HGLOBAL names = win::rurGlobalCopy(devNames.data(), devNames.size());
  win::HGLOBAL mode = names ? win::rurGlobalCopy(devMode.data(), devMode.size()) : 0;
  if (!mode) {
    if (names) win::GlobalFree(names);
    return PW_NO_MEMORY;
  }
  w3DropSettings();
  g_settings.devNames = names;
  g_settings.devMode = mode;
  g_settings.setupState = W3_SETUP_SET;
  w3ClearPageColumns();
  int n1 = static_cast<int16_t>(buf[4] | buf[5] << 8);
  int n2 = static_cast<int16_t>(buf[6 + n1] | buf[7 + n1] << 8);
  SpoolTrace("SET_SETTINGS was passed WPRT %d <%.*s> %d <%.*s>\n", n1, n1, reinterpret_cast<const char*>(buf) + 6, n2,
             n2, reinterpret_cast<const char*>(buf) + 8 + n1);
  // The printer's entry reports the restored settings, not the ones it
  // was last given.
  w3SyncCurrentPrinter(0);
  return 1;
}
