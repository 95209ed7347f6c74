// The preferred printer: the printer and options of the next job, given as
// "name;OPTION=value;..." by PREFERRED_PRINTER_SET and applied by every
// OPEN_PRINTER.
#pragma once

#include <cstdint>
#include <string>

// The font options of the preferred printer (they act only with "FONT=").
struct W3PreferredFont {
  std::u16string face;  // at most 31 characters
  int32_t points = 0;   // "PITCH=", used once
  int32_t columns = 0;  // "COLS=", used once
  int32_t lines = 0;    // "LINES=", used once
  int32_t charset = 1;
  uint32_t color = 0;   // text colour of the job
};
W3PreferredFont& w3PreferredFont();

// PREFERRED_PRINTER_SET: keeps the printer and options of `text` (NULL:
// nothing) and rewrites the text with the print-file name of the job,
// "SPOOLER" or "SPOOLER-DIRECT".
void w3PreferredPrinterSet(char* text);
// PREFERRED_PRINTER_GET and _CLR; the text is only traced.
void w3PreferredPrinterGet(char* text);
void w3PreferredPrinterClr(char* text);

// Applies the preferred printer (none current any more); nothing without
// one. False when the printer is not in the list: the current settings stay
// and ERROR_INVALID_PRINTER_NAME is kept.
bool w3ApplyPreferredPrinter();
// Forgets the preferred printer and its font options.
void w3ClearPreferredPrinter();
// The character set of a "CHARSET=" value (0 when none matches).
int32_t w3CharsetOf(const char* value);
