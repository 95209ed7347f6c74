// Operations whose modules are not part of the library yet. Each answers 0
// ("nothing done") or does nothing; a module that arrives removes its
// operations from here.
#include "printwell/ui/win/win3ops.h"
#include "printwell/ui/win/win3printers.h"

int32_t w3OpenPrinter(int32_t) { return 0; }
int32_t w3WritePrinter(int32_t, int32_t, const char*) { return 0; }
void w3AdvPrinter(int32_t, int32_t) {}
void w3ClosePrinter(int32_t) {}
void w3FreePrinter() {}
void w3PreferredPrinter(int32_t, char*) {}
void w3SetDataColumns(int32_t) {}
void w3SetBkMode(int32_t) {}
int32_t w3GetPageColumn(int32_t, int32_t, void*) { return 0; }
int32_t w3ColumnVertAlign() { return 0; }
// The printer operations are here; the others are not yet.
int32_t w3EngineOp(int32_t op, void* buf, int32_t type) {
  bool handled = false;
  int32_t result = w3PrinterOp(op, buf, type, handled);
  return handled ? result : 0;
}
