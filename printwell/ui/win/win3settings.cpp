// The settings operations: GET_CAPABILITIES, and the settings blobs of
// GET_SETTINGS_SIZE, GET_SETTINGS and SET_SETTINGS.
#include <cstring>
#include <span>
#include <vector>

#include "platform/dialogs/printdlg.h"
#include "platform/gdi/gdi.h"
#include "printwell/printwell.h"
#include "printwell/ui/win/win3device.h"
#include "printwell/ui/win/win3page.h"
#include "printwell/ui/win/win3printers.h"
#include "printwell/ui/win/win3settingsblob.h"
#include "printwell/ui/win/win3util.h"

// Writes one character: '1' when the measuring device context reports RC_BITBLT in its raster
// capabilities, otherwise '0'. It then returns 1. Without a device context it returns 0 and leaves
// out untouched.
int32_t w3GetCapabilities(char* out) {
  W3MeasuringDc dc;
  if (!dc.get()) return 0;
  int capable = (win::GetDeviceCaps(dc.get(), win::RASTERCAPS) & win::RC_BITBLT) ? 1 : 0;
  out[0] = capable ? '1' : '0';
  SpoolTrace("GET_CAPABILITIES returning %d\n", capable);
  return 1;
}

// Builds the whole blob only to measure it, so the size matches what GET_SETTINGS copies as long
// as the current settings do not change in between.
int32_t w3GetSettingsSize() {
  std::vector<uint8_t> blob = w3CurrentSettingsBlob();
  return static_cast<int32_t>(blob.size());
}

int32_t w3GetSettings(uint8_t* buf, int32_t capacity) {
  std::vector<uint8_t> blob = w3CurrentSettingsBlob();
  if (blob.empty()) return 0;
  // A negative capacity is refused before the comparison, since casting it to size_t would make it
  // huge.
  if (capacity < 0 || static_cast<size_t>(capacity) < blob.size()) return PW_BUFFER_TOO_SMALL;
  memcpy(buf, blob.data(), blob.size());
  // Both lengths are read back for the trace: n1 at bytes 4 and 5, n2 right after the n1 name
  // bytes.
  int n1 = static_cast<int16_t>(blob[4] | blob[5] << 8);
  int n2 = static_cast<int16_t>(blob[6 + n1] | blob[7 + n1] << 8);
  SpoolTrace("GET_SETTINGS returning WPRT %d <%.*s> %d <%.*s>, %d\n", n1, n1, reinterpret_cast<char*>(buf) + 6, n2,
             n2, reinterpret_cast<char*>(buf) + 8 + n1, static_cast<int>(blob.size()));
  return static_cast<int32_t>(blob.size());
}

int32_t w3SetSettings(const uint8_t* buf, int32_t length) {
  // Settings cannot be replaced while any job is open.
  if (w3OpenJobCount() > 0) return PW_JOB_OPEN;
  if (!buf || length < 0) return PW_BAD_ARGUMENT;
  std::vector<uint8_t> devNames, devMode;
  std::span<const uint8_t> blob(buf, static_cast<size_t>(length));
  // The blob is read in its wide form when A_COBOLCharSet is 65002, the value win3text.cpp also
  // treats as the wide setting.
  if (!w3ReadSettingsBlob(blob, A_COBOLCharSet == 65002, devNames, devMode)) return PW_BAD_ARGUMENT;
  win::HGLOBAL names = win::rurGlobalCopy(devNames.data(), devNames.size());
  // The mode copy is tried only after the names copy succeeded; on either failure the names block
  // is freed and the current settings stay as they were.
  win::HGLOBAL mode = names ? win::rurGlobalCopy(devMode.data(), devMode.size()) : 0;
  if (!mode) {
    if (names) win::GlobalFree(names);
    return PW_NO_MEMORY;
  }
  // The old settings are dropped only after both new blocks exist, so every failing path above
  // leaves the previous settings in place.
  w3DropSettings();
  W3Settings& current = w3Settings();
  current.devNames = names;
  current.devMode = mode;
  current.setupState = W3_SETUP_SET;
  w3ClearPageColumns();
  // These reads stay inside buf because w3ReadSettingsBlob checked both lengths against it.
  int n1 = static_cast<int16_t>(buf[4] | buf[5] << 8);
  int n2 = static_cast<int16_t>(buf[6 + n1] | buf[7 + n1] << 8);
  SpoolTrace("SET_SETTINGS was passed WPRT %d <%.*s> %d <%.*s>\n", n1, n1, reinterpret_cast<const char*>(buf) + 6, n2,
             n2, reinterpret_cast<const char*>(buf) + 8 + n1);
  // The printer's entry reports the restored settings, not the ones it
  // was last given.
  w3SyncCurrentPrinter(0);
  return 1;
}
