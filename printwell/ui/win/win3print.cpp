#include "printwell/ui/win/win3print.h"

#include <cstdlib>
#include <mutex>

#include "printwell/printwell.h"
#include "printwell/ui/win/win3ops.h"
#include "printwell/ui/win/win3util.h"

// Data words of the interface; the host reads and writes them by address.
int32_t A_COBOLCharSet = 0;
__attribute__((aligned(4))) int16_t f_errno = 0;
int32_t f_int_errno = 0;
int32_t w3transToAnsi = 0;
int32_t w_class_bitmap = 0;
int32_t w_class_font = 0;
uint32_t w_hZelSpoolerDC = 0;

namespace {

constexpr int32_t kScratchUnits = 2048;

enum RecordUse { kNoRecord, kRecordOrNull, kRecord };

struct OpInfo {
  const char* name;
  RecordUse record;
};

// Operations 1-42, indexed by code.
constexpr OpInfo kEngineOps[] = {
    {nullptr, kNoRecord},
    {"SUPPORTED", kNoRecord},
    {"SETUP", kRecordOrNull},
    {"SET_STD_FONT", kRecord},
    {"GET_PAGE_LAYOUT", kRecord},
    {"GET_SETTINGS_SIZE", kNoRecord},
    {"GET_SETTINGS", kRecord},
    {"SET_SETTINGS", kRecord},
    {"SET_FONT", kRecord},
    {"SET_LINES_PER_PAGE", kRecord},
    {"GET_CAPABILITIES", kRecord},
    {"PRINT_BITMAP", kRecord},
    {"SET_MARGINS", kRecord},
    {"GET_NO_PRINTERS", kRecordOrNull},
    {"GET_PRINTER_INFO", kRecord},
    {"SET_PRINTER", kRecord},
    {"GET_CURRENT_INFO", kRecord},
    {"SETUP_OLD", kRecordOrNull},
    {"SET_DATA_COLUMNS", kNoRecord},
    {"CLEAR_DATA_COLUMNS", kNoRecord},
    {"SET_PAGE_COLUMN", kRecord},
    {"CLEAR_PAGE_COLUMNS", kNoRecord},
    {"GET_PAGE_COLUMN", kRecord},
    {"GRAPH_BRUSH", kRecordOrNull},
    {"GRAPH_PEN", kRecordOrNull},
    {"GRAPH_DRAW", kRecord},
    {"SET_CURSOR", kRecord},
    {"GET_SPOOL_ERR", kNoRecord},
    {"GET_PRINTER_INFO_EX", kRecord},
    {"SET_PRINTER_EX", kRecord},
    {"GET_CURRENT_INFO_EX", kRecord},
    {"SET_TEXT_COLOR", kRecord},
    {"GET_PRINTER_STATUS", kRecord},
    {"GET_PRINTER_MEDIA", kRecord},
    {"GET_JOB_STATUS", kRecord},
    {"SET_JOB_STATUS", kRecord},
    {"SET_JOB", kRecord},
    {"GET_MARGINS", kRecord},
    {"SETUP_USE_MARGINS", kRecordOrNull},
    {"UPDATE_PRINTERS", kNoRecord},
    {"SET_BKMODE", kNoRecord},
    {"COLUMN_VERT_ALIGN", kNoRecord},
    {"SETUP_EX", kRecord},
};
constexpr int32_t kLastEngineOp = PW_SETUP_EX;
static_assert(sizeof kEngineOps / sizeof kEngineOps[0] == kLastEngineOp + 1);

// Operations 100-107, indexed by code - 100.
constexpr const char* kJobOpNames[] = {
    "FREE_PRINTER",          "OPEN_PRINTER",          "CLOSE_PRINTER",        "ADV_PRINTER",
    "WRITE_PRINTER",         "PREFERRED_PRINTER_SET", "PREFERRED_PRINTER_GET", "PREFERRED_PRINTER_CLR",
};

// The engine's switch: every operation that the entry does not route itself.
int32_t EngineSwitch(int32_t op, void* buf, int32_t type) {
  if (op < 1 || op > kLastEngineOp) return PW_BAD_ARGUMENT;
  if (kEngineOps[op].record == kRecord && !buf) return PW_BAD_ARGUMENT;
  switch (op) {
    case PW_SUPPORTED:
      return 1;
    case PW_GET_SPOOL_ERR:
      return w3KeptWindowsError();
    default:
      return w3EngineOp(op, buf, type);
  }
}

int32_t OpenPrinterStep(void* direct) { return w3OpenPrinter(*static_cast<int32_t*>(direct)); }

int32_t Magnitude(int32_t value) {
  if (value == INT32_MIN) return INT32_MAX;
  return value < 0 ? -value : value;
}

}  // namespace

const char* SpoolerOpName(int32_t op) {
  if (op >= 1 && op <= kLastEngineOp) return kEngineOps[op].name;
  if (op >= PW_FREE_PRINTER && op <= PW_PREFERRED_PRINTER_CLR) return kJobOpNames[op - PW_FREE_PRINTER];
  return "Unknown";
}

int32_t w_spooler(int32_t op, int32_t type, int32_t len, void* buf) {
  static std::once_flag scratchOnce;
  std::call_once(scratchOnce, [] { w3scratch(kScratchUnits); });
  SpoolTrace("w_spooler(%d, %d, %d, %p)\n", op, type, len, buf);
  switch (op) {
    case PW_SET_DATA_COLUMNS:
      w3SetDataColumns(type);
      return 1;
    case PW_UPDATE_PRINTERS:
      w3UpdatePrinters();
      return 1;
    case PW_SET_BKMODE:
      if (type == 1 || type == 2) w3SetBkMode(type);
      return 1;
    case PW_FREE_PRINTER:
      w3FreePrinter();
      SpoolTrace(nullptr);
      return 1;
    case PW_CLOSE_PRINTER:
      w3ClosePrinter(type);
      return 1;
    case PW_ADV_PRINTER:
      w3AdvPrinter(type, Magnitude(len));
      return 1;
    case PW_PREFERRED_PRINTER_SET:
    case PW_PREFERRED_PRINTER_GET:
    case PW_PREFERRED_PRINTER_CLR:
      SpoolTrace("SET/GET/CLR <%s>\n", buf ? static_cast<const char*>(buf) : "NULL");
      w3PreferredPrinter(op, static_cast<char*>(buf));
      return 1;
    case PW_GET_PAGE_COLUMN:
      if (!buf) return PW_BAD_ARGUMENT;
      return w3GetPageColumn(type, len, buf);
    case PW_COLUMN_VERT_ALIGN:
      return w3ColumnVertAlign();
    case PW_WRITE_PRINTER:
      // The text is len bytes, not NUL-terminated: never read past them.
      if (!buf || len < 0) return PW_BAD_ARGUMENT;
      SpoolTrace("WINPRINT_WRITE_PRINTER <%.*s>\n", static_cast<int>(len), static_cast<const char*>(buf));
      return w3WritePrinter(type, len, static_cast<const char*>(buf));
    case PW_OPEN_PRINTER:
      // Drivers and dialogs reached while opening may change the directory.
      return w3KeepingDirectory(OpenPrinterStep, &type);
    default:
      return EngineSwitch(op, buf, type);
  }
}
