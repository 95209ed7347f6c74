// The printer list and the current printer settings (internal to the
// library); the records exchanged with the host are in printerinfo.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gdi/gditypes.h"
#include "platform/spooler/devmode.h"
#include "printwell/printerinfo.h"

// Setup states of the current settings.
enum W3SetupState : int32_t {
  W3_SETUP_DIALOG = 0,       // chosen in a dialog
  W3_SETUP_PROVISIONAL = 1,  // the next OPEN_PRINTER starts again from the default
  W3_SETUP_SET = 2,          // SET_PRINTER, SET_SETTINGS, the preferred printer
  W3_SETUP_USED = 3,         // provisional, used by a job
};

// The current settings: a wide DEVNAMES and a DEVMODEW in movable global
// blocks (0: none).
struct W3Settings {
  win::HGLOBAL devNames = 0;
  win::HGLOBAL devMode = 0;
  int32_t setupState = W3_SETUP_PROVISIONAL;
};
W3Settings& w3Settings();

// Drops the current pair (freed unless an open job still uses it).
void w3DropSettings();
// Makes `devNames` / `devMode` the current pair, freeing the old blocks that
// differ (unless an open job uses them).
void w3ReplaceSettings(win::HGLOBAL devNames, win::HGLOBAL devMode);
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

// The printer list. Built on the first query (and after UPDATE_PRINTERS);
// extended: with the extended fields of the settings read while building.
// Result: the number of printers (0 or more), or -4 / -8 when it failed.
int32_t w3BuildPrinterList(bool extended);
// Brings the entry of the current printer up to date from the current
// settings; copies > 0 are the copies a dialog returned. False when the
// printer is not in the list.
bool w3SyncCurrentPrinter(int32_t copies);
// The dialogs clear the update flag of UPDATE_PRINTERS.
void w3ClearPrinterUpdate();
// Frees the list and the current settings (FREE_PRINTER).
void w3FreePrinterState();

// True after UPDATE_PRINTERS until the list is built again or a dialog ran.
bool w3PrinterUpdatePending();
// The full name of the listed printer whose device field is `device`
// (trimmed, any case); false when it is not listed.
bool w3PrinterWideName(const char* device, std::u16string& name);
// The Windows default printer's name (read when not known yet).
std::u16string w3DefaultPrinterName();

// The title the next jobs get (SET_PRINTER_EX), NUL-terminated.
const char* w3DocumentTitle();

// Trims the text fields of a record on the way in, pads them on the way out.
void w3TrimPrinterInfo(PrinterInfo& info, bool extended);
void w3PadPrinterInfo(PrinterInfo& info, bool extended);

// Operations.
int32_t w3GetNoPrinters(PrinterInfo* info);
int32_t w3GetPrinterInfo(PrinterInfo& info, bool extended);
int32_t w3GetCurrentInfo(PrinterInfo& info, bool extended);
int32_t w3SetPrinter(PrinterInfo& info, bool extended);
int32_t w3GetPrinterStatus(PrinterInfo& info);
int32_t w3GetPrinterMedia(PrinterMedia& media);
int32_t w3GetCapabilities(char* out);
int32_t w3GetSettingsSize();
int32_t w3GetSettings(uint8_t* buf, int32_t capacity);
int32_t w3SetSettings(const uint8_t* buf, int32_t length);
// op: SETUP, SETUP_OLD, SETUP_USE_MARGINS or SETUP_EX; record: the 8-byte
// setup record or NULL.
int32_t w3Setup(int32_t op, const uint8_t* record);
// The page-setup dialog with the current settings (owner 0: none). 1 when
// confirmed, -2 when not.
int32_t w3PageSetupDialog(uint32_t owner, bool takeMargins);
