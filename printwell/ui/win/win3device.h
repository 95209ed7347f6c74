// The device of the current printer settings: the default pair, the device
// name, the device context for measuring, the settings blob of the current
// pair, and the page-setup dialog that picks a pair.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/gditypes.h"
#include "printwell/ui/win/win3page.h"

// The silent page-setup defaults become the current pair. False when there
// is no printer.
bool w3FetchDefaultSettings();
// Makes sure a current pair exists (the defaults when none).
bool w3EnsureSettings();
// The device the current pair names (DEVNAMES device, else the DEVMODE's);
// empty when none.
std::u16string w3CurrentDevice();

// A device context for measuring: the open GDI job's, else a new one from
// the current settings (owned: the caller deletes it). 0 with f_errno 1.
win::HDC w3MeasuringDC(bool& owned);

// A measuring device context released after the operation: the current
// job's, or one made from the current settings and deleted (after the
// print font is deselected) when this goes.
class W3MeasuringDc {
 public:
  W3MeasuringDc();
  ~W3MeasuringDc();
  W3MeasuringDc(const W3MeasuringDc&) = delete;
  W3MeasuringDc& operator=(const W3MeasuringDc&) = delete;
  win::HDC get() const { return _dc; }

 private:
  win::HDC _dc = 0;
  bool _owned = false;
};

// The current pair (the defaults when none) as a settings blob, wide when
// A_COBOLCharSet is 65002; empty when there is none.
std::vector<uint8_t> w3CurrentSettingsBlob();

// A printer dialog's record (PAGESETUPDLGW, PRINTDLGW, PRINTDLGEXW): zeroed,
// with its size and owner (0: none), starting from the current pair. After
// the dialog, w3AdoptDialogSettings takes the pair it gives back.
template <typename Dialog>
Dialog w3DialogRecord(uint32_t structSize, uint32_t owner) {
  const W3Settings& current = w3Settings();
  Dialog dialog{};
  dialog.lStructSize = structSize;
  dialog.hwndOwner = owner;
  dialog.hDevMode = current.devMode;
  dialog.hDevNames = current.devNames;
  return dialog;
}

// The page-setup dialog with the current settings (owner 0: none); its pair
// becomes the current one. 1 when confirmed, -2 when not.
int32_t w3PageSetupDialog(uint32_t owner);
