// The printing operations behind w_spooler. The entry (win3print.cpp) checks
// the operation code and the record and routes here; the printer, job, font,
// column and graphics modules implement these.
#pragma once

#include <cstdint>

// Job operations. Their results are passed on as the entry's routing says.
int32_t w3OpenPrinter(int32_t direct);
int32_t w3WritePrinter(int32_t job, int32_t length, const char* text);
void w3AdvPrinter(int32_t job, int32_t lines);  // lines >= 0; 10000 or more: new page
void w3ClosePrinter(int32_t job);
void w3FreePrinter();
// op is 105 SET (text is rewritten), 106 GET or 107 CLR.
void w3PreferredPrinter(int32_t op, char* text);

// Operations run for their effect (the entry answers 1).
void w3SetDataColumns(int32_t position);
void w3UpdatePrinters();
void w3SetBkMode(int32_t mode);  // 1 transparent, 2 opaque

// Operations whose result the entry returns.
int32_t w3GetPageColumn(int32_t column, int32_t length, void* record);
int32_t w3ColumnVertAlign();

// Every other known operation: (op, record or NULL, type). The entry has
// already refused unknown codes and a NULL record where one is required.
int32_t w3EngineOp(int32_t op, void* buf, int32_t type);

// What the printer operations need of the job, page and font modules.
bool w3AnyJobOpen();                        // a job is open (SET_SETTINGS answers -5)
uint32_t w3CurrentJobDc();                  // the current GDI job's DC, 0 when none
bool w3JobKeepsSettings(uint32_t block);    // an open job still uses this settings block
void w3JobSettingsChanging();               // SET_PRINTER is about to reset the GDI job's DC
void w3JobSettingsChanged();                // ... and has: the page state is saved
void w3ClearPageColumns();
// Margins from the page-setup dialog, in hundredths of an inch (units 2) or
// of a centimetre (units 3), applied as SET_MARGINS does.
void w3ApplyDialogMargins(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t units);
// Deselects the print font from a measuring DC before it is deleted.
void w3DeselectPrintFont(uint32_t dc);
// Keeps the Windows error of a failed call for GET_SPOOL_ERR.
void w3KeepWindowsError(uint32_t error);

// The last Windows error kept by a failed printing call (GET_SPOOL_ERR).
int32_t w3KeptWindowsError();
