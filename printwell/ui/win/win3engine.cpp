// The engine's switch: every operation that the entry does not route
// itself, to the module of printers, jobs, fonts, columns or graphics.
#include <cstdint>
#include <cstring>

#include "printwell/printwell.h"
#include "printwell/printrecords.h"
#include "printwell/ui/win/win3columns.h"
#include "printwell/ui/win/win3fonts.h"
#include "printwell/ui/win/win3graph.h"
#include "printwell/ui/win/win3jobs.h"
#include "printwell/ui/win/win3ops.h"
#include "printwell/ui/win/win3printers.h"

namespace {

// Integer arguments may sit anywhere in the caller's buffer.
template <typename T>
T Read(const void* buf) {
  // memcpy reads the bytes without relying on the buffer's alignment.
  T value;
  memcpy(&value, buf, sizeof value);
  return value;
}

}  // namespace

// buf is one operation's argument record, cast to the type that operation expects; type is passed
// on to the settings operations.
int32_t w3EngineOp(int32_t op, void* buf, int32_t type) {
  // The cast reads nothing; only the printer operations use info.
  auto* info = static_cast<PrinterInfo*>(buf);
  switch (op) {
    case PW_GET_NO_PRINTERS:
      return w3GetNoPrinters(info);
    case PW_GET_PRINTER_INFO:
    case PW_GET_PRINTER_INFO_EX:
      // Each plain and EX pair shares one handler, told apart by the flag.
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
      // All four setup variants share w3Setup, which receives op to tell them apart.
      return w3Setup(op, static_cast<const uint8_t*>(buf));
    case PW_SET_STD_FONT:
      return w3SetStdFont(static_cast<const uint8_t*>(buf));
    case PW_SET_FONT:
      // Integer arguments are read by Read, so they may sit at any alignment.
      return w3SetFont(Read<int32_t>(buf));
    case PW_GET_PAGE_LAYOUT:
      return w3GetPageLayout(static_cast<PageLayout*>(buf));
    case PW_SET_LINES_PER_PAGE:
      return w3SetLinesPerPage(Read<int16_t>(buf));
    case PW_SET_MARGINS:
      return w3SetMargins(static_cast<const PrintMargins*>(buf));
    case PW_GET_MARGINS:
      return w3GetMargins(static_cast<PrintMargins*>(buf));
    case PW_CLEAR_DATA_COLUMNS:
      // Operations without a result of their own answer 1.
      w3ClearDataColumns();
      return 1;
    case PW_SET_PAGE_COLUMN:
      return w3SetPageColumn(type, buf);
    case PW_CLEAR_PAGE_COLUMNS:
      w3ClearPageColumns();
      return 1;
    case PW_GRAPH_BRUSH:
      return w3GraphBrush(static_cast<const GraphBrush*>(buf));
    case PW_GRAPH_PEN:
      return w3GraphPen(static_cast<const GraphPen*>(buf));
    case PW_GRAPH_DRAW:
      return w3GraphDraw(static_cast<const GraphShape*>(buf));
    case PW_SET_CURSOR:
      return w3SetCursor(static_cast<GraphShape*>(buf));
    case PW_SET_TEXT_COLOR: {
      // The colour is copied into an aligned local before its address is handed on.
      int32_t color = Read<int32_t>(buf);
      return w3SetTextColor(&color);
    }
    case PW_PRINT_BITMAP:
      return w3PrintBitmap(static_cast<const BitmapPrint*>(buf));
    case PW_GET_JOB_STATUS:
    case PW_SET_JOB_STATUS:
      // Reading and writing job status share one handler, chosen by the flag.
      return w3JobStatus(static_cast<JobStatus*>(buf), op == PW_SET_JOB_STATUS);
    case PW_SET_JOB:
      return w3SetJob(Read<int32_t>(buf));
    default:
      // Any operation not listed is refused with PW_BAD_ARGUMENT.
      return PW_BAD_ARGUMENT;
  }
}
