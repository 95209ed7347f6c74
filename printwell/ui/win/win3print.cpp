// The spooler entry w_spooler and its operation table. Each row of the table
// names an operation code, how the operation takes the entry's arguments
// (type, len and buf) and the function that carries it out; the entry checks
// the arguments as the row says and calls that function, so a request passes
// one dispatch step on its way to the printer, job, font, column or
// graphics module.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <tuple>
#include <type_traits>

#include "printwell/printrecords.h"
#include "printwell/printwell.h"
#include "printwell/ui/win/win3columns.h"
#include "printwell/ui/win/win3fonts.h"
#include "printwell/ui/win/win3graph.h"
#include "printwell/ui/win/win3jobs.h"
#include "printwell/ui/win/win3page.h"
#include "printwell/ui/win/win3preferred.h"
#include "printwell/ui/win/win3printers.h"
#include "printwell/ui/win/win3util.h"

namespace {

constexpr int32_t kScratchUnits = 2048;

// How an operation takes w_spooler's arguments: what its function is given.
// The forms with a record need a buf; a NULL one answers -1. A function that
// returns nothing is run for its effect, and the answer is 1 whatever it did.
enum W3OpArgs {
  W3_ARGS_NONE,             // ()
  W3_ARGS_TYPE,             // (type)
  W3_ARGS_TYPE_LEN,         // (type, len)
  W3_ARGS_RECORD,           // (buf as the function's record)
  W3_ARGS_RECORD_OR_NULL,   // (buf as the function's record, or NULL)
  W3_ARGS_SIZED_RECORD,     // (record, type): type counts the record's bytes
  W3_ARGS_INT32,            // (the int32 in buf)
  W3_ARGS_INT16,            // (the int16 in buf)
  W3_ARGS_TYPE_LEN_RECORD,  // (type, len, record)
};

constexpr bool NeedsRecord(W3OpArgs args) {
  return args == W3_ARGS_RECORD || args == W3_ARGS_SIZED_RECORD || args == W3_ARGS_INT32 || args == W3_ARGS_INT16 ||
         args == W3_ARGS_TYPE_LEN_RECORD;
}

struct W3Operation {
  int32_t op;
  W3OpArgs args;
  int32_t (*run)(int32_t type, int32_t len, void* buf);
};

// Integer arguments may sit anywhere in the caller's buffer.
template <typename T>
T Read(const void* buf) {
  T value;
  memcpy(&value, buf, sizeof value);
  return value;
}

// The type of parameter I of the function Fn (a record's pointer type).
template <typename F>
struct Parameters;
template <typename R, typename... A>
struct Parameters<R (*)(A...)> {
  using List = std::tuple<A...>;
};
template <auto Fn, size_t I>
using Parameter = std::tuple_element_t<I, typename Parameters<decltype(Fn)>::List>;

// Gives Fn w_spooler's arguments in the form Args; a function of another
// form does not compile.
template <W3OpArgs Args, auto Fn>
int32_t Run(int32_t type, int32_t len, void* buf) {
  auto call = [&] {
    if constexpr (Args == W3_ARGS_NONE) {
      return Fn();
    } else if constexpr (Args == W3_ARGS_TYPE) {
      return Fn(type);
    } else if constexpr (Args == W3_ARGS_TYPE_LEN) {
      return Fn(type, len);
    } else if constexpr (Args == W3_ARGS_RECORD || Args == W3_ARGS_RECORD_OR_NULL) {
      return Fn(static_cast<Parameter<Fn, 0>>(buf));
    } else if constexpr (Args == W3_ARGS_SIZED_RECORD) {
      return Fn(static_cast<Parameter<Fn, 0>>(buf), type);
    } else if constexpr (Args == W3_ARGS_INT32) {
      return Fn(Read<int32_t>(buf));
    } else if constexpr (Args == W3_ARGS_INT16) {
      return Fn(Read<int16_t>(buf));
    } else {
      static_assert(Args == W3_ARGS_TYPE_LEN_RECORD);
      return Fn(type, len, static_cast<Parameter<Fn, 2>>(buf));
    }
  };
  if constexpr (std::is_void_v<decltype(call())>) {
    call();
    return 1;
  } else {
    return call();
  }
}

template <int32_t Op, W3OpArgs Args, auto Fn>
constexpr W3Operation kOp{Op, Args, Run<Args, Fn>};

int32_t Supported() { return 1; }

// Every operation, by code; any other code answers -1.
constexpr W3Operation kOperations[] = {
    kOp<PW_SUPPORTED, W3_ARGS_NONE, Supported>,
    kOp<PW_SETUP, W3_ARGS_RECORD_OR_NULL, w3Setup>,
    kOp<PW_SET_STD_FONT, W3_ARGS_RECORD, w3SetStdFont>,
    kOp<PW_GET_PAGE_LAYOUT, W3_ARGS_RECORD, w3GetPageLayout>,
    kOp<PW_GET_SETTINGS_SIZE, W3_ARGS_NONE, w3GetSettingsSize>,
    kOp<PW_GET_SETTINGS, W3_ARGS_SIZED_RECORD, w3GetSettings>,
    kOp<PW_SET_SETTINGS, W3_ARGS_SIZED_RECORD, w3SetSettings>,
    kOp<PW_SET_FONT, W3_ARGS_INT32, w3SetFont>,
    kOp<PW_SET_LINES_PER_PAGE, W3_ARGS_INT16, w3SetLinesPerPage>,
    kOp<PW_GET_CAPABILITIES, W3_ARGS_RECORD, w3GetCapabilities>,
    kOp<PW_PRINT_BITMAP, W3_ARGS_RECORD, w3PrintBitmap>,
    kOp<PW_SET_MARGINS, W3_ARGS_RECORD, w3SetMargins>,
    kOp<PW_GET_NO_PRINTERS, W3_ARGS_RECORD_OR_NULL, w3GetNoPrinters>,
    kOp<PW_GET_PRINTER_INFO, W3_ARGS_RECORD, w3GetPrinterInfo>,
    kOp<PW_SET_PRINTER, W3_ARGS_RECORD, w3SetPrinter>,
    kOp<PW_GET_CURRENT_INFO, W3_ARGS_RECORD, w3GetCurrentInfo>,
    kOp<PW_SETUP_OLD, W3_ARGS_RECORD_OR_NULL, w3SetupOld>,
    kOp<PW_SET_DATA_COLUMNS, W3_ARGS_TYPE, w3SetDataColumns>,
    kOp<PW_CLEAR_DATA_COLUMNS, W3_ARGS_NONE, w3ClearDataColumns>,
    kOp<PW_SET_PAGE_COLUMN, W3_ARGS_SIZED_RECORD, w3SetPageColumn>,
    kOp<PW_CLEAR_PAGE_COLUMNS, W3_ARGS_NONE, w3ClearPageColumns>,
    kOp<PW_GET_PAGE_COLUMN, W3_ARGS_TYPE_LEN_RECORD, w3GetPageColumn>,
    kOp<PW_GRAPH_BRUSH, W3_ARGS_RECORD_OR_NULL, w3GraphBrush>,
    kOp<PW_GRAPH_PEN, W3_ARGS_RECORD_OR_NULL, w3GraphPen>,
    kOp<PW_GRAPH_DRAW, W3_ARGS_RECORD, w3GraphDraw>,
    kOp<PW_SET_CURSOR, W3_ARGS_RECORD, w3SetCursor>,
    kOp<PW_GET_SPOOL_ERR, W3_ARGS_NONE, w3KeptWindowsError>,
    kOp<PW_GET_PRINTER_INFO_EX, W3_ARGS_RECORD, w3GetPrinterInfoEx>,
    kOp<PW_SET_PRINTER_EX, W3_ARGS_RECORD, w3SetPrinterEx>,
    kOp<PW_GET_CURRENT_INFO_EX, W3_ARGS_RECORD, w3GetCurrentInfoEx>,
    kOp<PW_SET_TEXT_COLOR, W3_ARGS_INT32, w3SetTextColor>,
    kOp<PW_GET_PRINTER_STATUS, W3_ARGS_RECORD, w3GetPrinterStatus>,
    kOp<PW_GET_PRINTER_MEDIA, W3_ARGS_RECORD, w3GetPrinterMedia>,
    kOp<PW_GET_JOB_STATUS, W3_ARGS_RECORD, w3GetJobStatus>,
    kOp<PW_SET_JOB_STATUS, W3_ARGS_RECORD, w3SetJobStatus>,
    kOp<PW_SET_JOB, W3_ARGS_INT32, w3SetJob>,
    kOp<PW_GET_MARGINS, W3_ARGS_RECORD, w3GetMargins>,
    kOp<PW_SETUP_USE_MARGINS, W3_ARGS_RECORD_OR_NULL, w3Setup>,
    kOp<PW_UPDATE_PRINTERS, W3_ARGS_NONE, w3UpdatePrinters>,
    kOp<PW_SET_BKMODE, W3_ARGS_TYPE, w3SetBkMode>,
    kOp<PW_COLUMN_VERT_ALIGN, W3_ARGS_NONE, w3ColumnVertAlign>,
    kOp<PW_SETUP_EX, W3_ARGS_RECORD, w3Setup>,
    kOp<PW_FREE_PRINTER, W3_ARGS_NONE, w3FreePrinter>,
    kOp<PW_OPEN_PRINTER, W3_ARGS_TYPE, w3OpenPrinter>,
    kOp<PW_CLOSE_PRINTER, W3_ARGS_TYPE, w3ClosePrinter>,
    kOp<PW_ADV_PRINTER, W3_ARGS_TYPE_LEN, w3AdvPrinter>,
    kOp<PW_WRITE_PRINTER, W3_ARGS_TYPE_LEN_RECORD, w3WritePrinter>,
    kOp<PW_PREFERRED_PRINTER_SET, W3_ARGS_RECORD_OR_NULL, w3PreferredPrinterSet>,
    kOp<PW_PREFERRED_PRINTER_GET, W3_ARGS_RECORD_OR_NULL, w3PreferredPrinterGet>,
    kOp<PW_PREFERRED_PRINTER_CLR, W3_ARGS_RECORD_OR_NULL, w3PreferredPrinterClr>,
};
constexpr size_t kOperationCount = sizeof kOperations / sizeof kOperations[0];
constexpr int32_t kLastOp = PW_PREFERRED_PRINTER_CLR;

// The row of each code from 0 to kLastOp; -1 where there is none.
constexpr std::array<int8_t, kLastOp + 1> kRowOf = [] {
  std::array<int8_t, kLastOp + 1> rows{};
  rows.fill(-1);
  for (size_t i = 0; i < kOperationCount; ++i) rows[static_cast<size_t>(kOperations[i].op)] = static_cast<int8_t>(i);
  return rows;
}();
// Each of the 50 codes of printwell.h has one row.
static_assert(kOperationCount == 50 &&
              std::count_if(kRowOf.begin(), kRowOf.end(), [](int8_t row) { return row >= 0; }) == 50);

}  // namespace

int32_t w_spooler(int32_t op, int32_t type, int32_t len, void* buf) {
  static std::once_flag scratchOnce;
  std::call_once(scratchOnce, [] { w3scratch(kScratchUnits); });
  SpoolTrace("w_spooler(%d, %d, %d, %p)\n", op, type, len, buf);
  if (op < 0 || op > kLastOp || kRowOf[static_cast<size_t>(op)] < 0) return PW_BAD_ARGUMENT;
  const W3Operation& operation = kOperations[kRowOf[static_cast<size_t>(op)]];
  if (NeedsRecord(operation.args) && !buf) return PW_BAD_ARGUMENT;
  return operation.run(type, len, buf);
}
