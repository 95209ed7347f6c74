// Printers and printer settings (internal to the library): the printer list
// and the printer operations (win3printers.cpp), the settings operations
// (win3settings.cpp) and the printer dialogs (win3setup.cpp). The records
// exchanged with the host are in printerinfo.h.
#pragma once

#include <cstdint>
#include <string>

#include "printwell/printerinfo.h"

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

// Printer operations; the _Ex forms take the extended record.
int32_t w3GetNoPrinters(PrinterInfo* info);  // info may be NULL
int32_t w3GetPrinterInfo(PrinterInfo* info);
int32_t w3GetPrinterInfoEx(PrinterInfo* info);
int32_t w3GetCurrentInfo(PrinterInfo* info);
int32_t w3GetCurrentInfoEx(PrinterInfo* info);
int32_t w3SetPrinter(PrinterInfo* info);
int32_t w3SetPrinterEx(PrinterInfo* info);
int32_t w3GetPrinterStatus(PrinterInfo* info);
int32_t w3GetPrinterMedia(PrinterMedia* media);
void w3UpdatePrinters();

// Settings operations (win3settings.cpp).
int32_t w3GetCapabilities(char* out);
int32_t w3GetSettingsSize();
int32_t w3GetSettings(uint8_t* buf, int32_t capacity);
int32_t w3SetSettings(const uint8_t* buf, int32_t length);

// Printer dialogs (win3setup.cpp); record: the 8-byte setup record or NULL.
// SETUP, SETUP_USE_MARGINS and SETUP_EX show the print dialog, SETUP_OLD the
// print-setup dialog.
int32_t w3Setup(const uint8_t* record);
int32_t w3SetupOld(const uint8_t* record);
