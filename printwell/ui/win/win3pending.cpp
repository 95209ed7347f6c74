// Operations whose modules are not part of the library yet. Each answers 0
// ("nothing done") or does nothing; a module that arrives removes its
// operations from here.
#include "printwell/ui/win/win3ops.h"
#include "printwell/ui/win/win3printers.h"

namespace {
uint32_t g_keptError = 0;
}  // namespace

int32_t w3OpenPrinter(int32_t) { return 0; }
int32_t w3WritePrinter(int32_t, int32_t, const char*) { return 0; }
void w3AdvPrinter(int32_t, int32_t) {}
void w3ClosePrinter(int32_t) {}
// FREE_PRINTER also frees the printer list and the current settings.
void w3FreePrinter() { w3FreePrinterState(); }
void w3PreferredPrinter(int32_t, char*) {}
void w3SetDataColumns(int32_t) {}
void w3SetBkMode(int32_t) {}
int32_t w3GetPageColumn(int32_t, int32_t, void*) { return 0; }
int32_t w3ColumnVertAlign() { return 0; }
int32_t w3PendingOp(int32_t, void*, int32_t) { return 0; }

bool w3AnyJobOpen() { return false; }
bool w3JobKeepsSettings(uint32_t) { return false; }
void w3JobSettingsChanging() {}
void w3JobSettingsChanged() {}
void w3ClearPageColumns() {}
void w3ApplyDialogMargins(int32_t, int32_t, int32_t, int32_t, int32_t) {}
void w3DeselectPrintFont(uint32_t) {}

// The page state keeps the last Windows error until the job module holds it.
void w3KeepWindowsError(uint32_t error) { g_keptError = error; }
int32_t w3KeptWindowsError() { return static_cast<int32_t>(g_keptError); }
