// The engine's switch for the operations that read and change printers and
// their settings; every other operation goes on to the modules of jobs,
// fonts and graphics.
#include <cstdint>

#include "printwell/printwell.h"
#include "printwell/ui/win/win3ops.h"
#include "printwell/ui/win/win3printers.h"

int32_t w3EngineOp(int32_t op, void* buf, int32_t type) {
  auto* info = static_cast<PrinterInfo*>(buf);
  switch (op) {
    case PW_GET_NO_PRINTERS:
      return w3GetNoPrinters(info);
    case PW_GET_PRINTER_INFO:
    case PW_GET_PRINTER_INFO_EX:
      return w3GetPrinterInfo(*info, op == PW_GET_PRINTER_INFO_EX);
    case PW_GET_CURRENT_INFO:
    case PW_GET_CURRENT_INFO_EX:
      return w3GetCurrentInfo(*info, op == PW_GET_CURRENT_INFO_EX);
    case PW_SET_PRINTER:
    case PW_SET_PRINTER_EX:
      return w3SetPrinter(*info, op == PW_SET_PRINTER_EX);
    case PW_GET_PRINTER_STATUS:
      return w3GetPrinterStatus(*info);
    case PW_GET_PRINTER_MEDIA:
      return w3GetPrinterMedia(*static_cast<PrinterMedia*>(buf));
    case PW_GET_CAPABILITIES:
      return w3GetCapabilities(static_cast<char*>(buf));
    case PW_GET_SETTINGS_SIZE:
      return w3GetSettingsSize();
    case PW_GET_SETTINGS:
      return w3GetSettings(static_cast<uint8_t*>(buf), type);
    case PW_SET_SETTINGS:
      return w3SetSettings(static_cast<const uint8_t*>(buf), type);
    case PW_SETUP:
    case PW_SETUP_OLD:
    case PW_SETUP_USE_MARGINS:
    case PW_SETUP_EX:
      return w3Setup(op, static_cast<const uint8_t*>(buf));
    default:
      return w3PendingOp(op, buf, type);
  }
}
