// The spooler entry w_spooler and its operation table. Each row of the table
// names an operation code, how the operation takes the entry's arguments
// (type, len and buf) and the function that carries it out; the entry checks
// the arguments as the row says and calls that function, so a request passes
// one dispatch step on its way to the printer, job, font, column or
// graphics module.
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>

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

// How an operation takes w_spooler's arguments, and so which of the row's
// functions runs it. The record forms need a buf; a NULL one answers -1.
enum W3OpArgs {
  W3_ARGS_NONE,             // call()
  W3_ARGS_TYPE,             // number(type)
  W3_ARGS_RECORD,           // record(buf)
  W3_ARGS_RECORD_OR_NULL,   // record(buf), buf may be NULL
  W3_ARGS_SIZED_RECORD,     // sized(buf, type): type counts the record's bytes
  W3_ARGS_INT32,            // number(the int32 in buf)
  W3_ARGS_INT16,            // number(the int16 in buf)
  W3_ARGS_TYPE_LEN_RECORD,  // typeLenRecord(type, len, buf)
  // Run for their effect: the answer is 1 whatever they did.
  W3_EFFECT_NONE,       // effect()
  W3_EFFECT_TYPE,       // effectOf(type)
  W3_EFFECT_TYPE_LEN,   // effectOf2(type, len)
  W3_EFFECT_TEXT,       // effectOfText(buf), a text or NULL
};

union W3OpFunction {
  int32_t (*call)();
  int32_t (*number)(int32_t);
  int32_t (*record)(void*);
  int32_t (*sized)(void*, int32_t);
  int32_t (*typeLenRecord)(int32_t, int32_t, void*);
  void (*effect)();
  void (*effectOf)(int32_t);
  void (*effectOf2)(int32_t, int32_t);
  void (*effectOfText)(char*);
};

struct W3Operation {
  int32_t op;
  W3OpArgs args;
  W3OpFunction run;
};

// The record functions take their own record types; the table holds them as
// taking the caller's buffer, which these hand on as that type.
template <typename Fn>
struct RecordParameter;
template <typename Record, typename... Rest>
struct RecordParameter<int32_t (*)(Record, Rest...)> {
  using type = Record;
};
template <typename Number, typename Length, typename Record>
struct RecordParameter<int32_t (*)(Number, Length, Record)> {
  using type = Record;
};

template <auto Fn>
int32_t OnRecord(void* buf) {
  return Fn(static_cast<typename RecordParameter<decltype(Fn)>::type>(buf));
}

template <auto Fn>
int32_t OnSizedRecord(void* buf, int32_t size) {
  return Fn(static_cast<typename RecordParameter<decltype(Fn)>::type>(buf), size);
}

template <auto Fn>
int32_t OnTypeLenRecord(int32_t type, int32_t len, void* buf) {
  return Fn(type, len, static_cast<typename RecordParameter<decltype(Fn)>::type>(buf));
}

int32_t Supported() { return 1; }

// Every operation, by code; any other code answers -1.
constexpr W3Operation kOperations[] = {
    {PW_SUPPORTED, W3_ARGS_NONE, {.call = Supported}},
    {PW_SETUP, W3_ARGS_RECORD_OR_NULL, {.record = OnRecord<w3Setup>}},
    {PW_SET_STD_FONT, W3_ARGS_RECORD, {.record = OnRecord<w3SetStdFont>}},
    {PW_GET_PAGE_LAYOUT, W3_ARGS_RECORD, {.record = OnRecord<w3GetPageLayout>}},
    {PW_GET_SETTINGS_SIZE, W3_ARGS_NONE, {.call = w3GetSettingsSize}},
    {PW_GET_SETTINGS, W3_ARGS_SIZED_RECORD, {.sized = OnSizedRecord<w3GetSettings>}},
    {PW_SET_SETTINGS, W3_ARGS_SIZED_RECORD, {.sized = OnSizedRecord<w3SetSettings>}},
    {PW_SET_FONT, W3_ARGS_INT32, {.number = w3SetFont}},
    {PW_SET_LINES_PER_PAGE, W3_ARGS_INT16, {.number = w3SetLinesPerPage}},
    {PW_GET_CAPABILITIES, W3_ARGS_RECORD, {.record = OnRecord<w3GetCapabilities>}},
    {PW_PRINT_BITMAP, W3_ARGS_RECORD, {.record = OnRecord<w3PrintBitmap>}},
    {PW_SET_MARGINS, W3_ARGS_RECORD, {.record = OnRecord<w3SetMargins>}},
    {PW_GET_NO_PRINTERS, W3_ARGS_RECORD_OR_NULL, {.record = OnRecord<w3GetNoPrinters>}},
    {PW_GET_PRINTER_INFO, W3_ARGS_RECORD, {.record = OnRecord<w3GetPrinterInfo>}},
    {PW_SET_PRINTER, W3_ARGS_RECORD, {.record = OnRecord<w3SetPrinter>}},
    {PW_GET_CURRENT_INFO, W3_ARGS_RECORD, {.record = OnRecord<w3GetCurrentInfo>}},
    {PW_SETUP_OLD, W3_ARGS_RECORD_OR_NULL, {.record = OnRecord<w3SetupOld>}},
    {PW_SET_DATA_COLUMNS, W3_EFFECT_TYPE, {.effectOf = w3SetDataColumns}},
    {PW_CLEAR_DATA_COLUMNS, W3_EFFECT_NONE, {.effect = w3ClearDataColumns}},
    {PW_SET_PAGE_COLUMN, W3_ARGS_SIZED_RECORD, {.sized = OnSizedRecord<w3SetPageColumn>}},
    {PW_CLEAR_PAGE_COLUMNS, W3_EFFECT_NONE, {.effect = w3ClearPageColumns}},
    {PW_GET_PAGE_COLUMN, W3_ARGS_TYPE_LEN_RECORD, {.typeLenRecord = OnTypeLenRecord<w3GetPageColumn>}},
    {PW_GRAPH_BRUSH, W3_ARGS_RECORD_OR_NULL, {.record = OnRecord<w3GraphBrush>}},
    {PW_GRAPH_PEN, W3_ARGS_RECORD_OR_NULL, {.record = OnRecord<w3GraphPen>}},
    {PW_GRAPH_DRAW, W3_ARGS_RECORD, {.record = OnRecord<w3GraphDraw>}},
    {PW_SET_CURSOR, W3_ARGS_RECORD, {.record = OnRecord<w3SetCursor>}},
    {PW_GET_SPOOL_ERR, W3_ARGS_NONE, {.call = w3KeptWindowsError}},
    {PW_GET_PRINTER_INFO_EX, W3_ARGS_RECORD, {.record = OnRecord<w3GetPrinterInfoEx>}},
    {PW_SET_PRINTER_EX, W3_ARGS_RECORD, {.record = OnRecord<w3SetPrinterEx>}},
    {PW_GET_CURRENT_INFO_EX, W3_ARGS_RECORD, {.record = OnRecord<w3GetCurrentInfoEx>}},
    {PW_SET_TEXT_COLOR, W3_ARGS_INT32, {.number = w3SetTextColor}},
    {PW_GET_PRINTER_STATUS, W3_ARGS_RECORD, {.record = OnRecord<w3GetPrinterStatus>}},
    {PW_GET_PRINTER_MEDIA, W3_ARGS_RECORD, {.record = OnRecord<w3GetPrinterMedia>}},
    {PW_GET_JOB_STATUS, W3_ARGS_RECORD, {.record = OnRecord<w3GetJobStatus>}},
    {PW_SET_JOB_STATUS, W3_ARGS_RECORD, {.record = OnRecord<w3SetJobStatus>}},
    {PW_SET_JOB, W3_ARGS_INT32, {.number = w3SetJob}},
    {PW_GET_MARGINS, W3_ARGS_RECORD, {.record = OnRecord<w3GetMargins>}},
    {PW_SETUP_USE_MARGINS, W3_ARGS_RECORD_OR_NULL, {.record = OnRecord<w3Setup>}},
    {PW_UPDATE_PRINTERS, W3_EFFECT_NONE, {.effect = w3UpdatePrinters}},
    {PW_SET_BKMODE, W3_EFFECT_TYPE, {.effectOf = w3SetBkMode}},
    {PW_COLUMN_VERT_ALIGN, W3_ARGS_NONE, {.call = w3ColumnVertAlign}},
    {PW_SETUP_EX, W3_ARGS_RECORD, {.record = OnRecord<w3Setup>}},
    {PW_FREE_PRINTER, W3_EFFECT_NONE, {.effect = w3FreePrinter}},
    {PW_OPEN_PRINTER, W3_ARGS_TYPE, {.number = w3OpenPrinter}},
    {PW_CLOSE_PRINTER, W3_EFFECT_TYPE, {.effectOf = w3ClosePrinter}},
    {PW_ADV_PRINTER, W3_EFFECT_TYPE_LEN, {.effectOf2 = w3AdvPrinter}},
    {PW_WRITE_PRINTER, W3_ARGS_TYPE_LEN_RECORD, {.typeLenRecord = OnTypeLenRecord<w3WritePrinter>}},
    {PW_PREFERRED_PRINTER_SET, W3_EFFECT_TEXT, {.effectOfText = w3PreferredPrinterSet}},
    {PW_PREFERRED_PRINTER_GET, W3_EFFECT_TEXT, {.effectOfText = w3PreferredPrinterGet}},
    {PW_PREFERRED_PRINTER_CLR, W3_EFFECT_TEXT, {.effectOfText = w3PreferredPrinterClr}},
};
constexpr size_t kOperationCount = sizeof kOperations / sizeof kOperations[0];
constexpr int32_t kLastOp = PW_PREFERRED_PRINTER_CLR;

constexpr bool NeedsRecord(W3OpArgs args) {
  return args == W3_ARGS_RECORD || args == W3_ARGS_SIZED_RECORD || args == W3_ARGS_INT32 || args == W3_ARGS_INT16 ||
         args == W3_ARGS_TYPE_LEN_RECORD;
}

// The row of each code from 0 to kLastOp; -1 where there is none.
constexpr std::array<int8_t, kLastOp + 1> kRowOf = [] {
  std::array<int8_t, kLastOp + 1> rows{};
  rows.fill(-1);
  for (size_t i = 0; i < kOperationCount; ++i) rows[static_cast<size_t>(kOperations[i].op)] = static_cast<int8_t>(i);
  return rows;
}();

// Every row has a code of its own, and the function its form calls (reading
// any other member of the union does not compile here).
constexpr bool RowsAreWhole() {
  int rows = 0;
  for (int8_t row : kRowOf) rows += row >= 0;
  if (rows != static_cast<int>(kOperationCount)) return false;
  for (const W3Operation& operation : kOperations) {
    const W3OpFunction& run = operation.run;
    switch (operation.args) {
      case W3_ARGS_NONE:
        if (!run.call) return false;
        break;
      case W3_ARGS_TYPE:
      case W3_ARGS_INT32:
      case W3_ARGS_INT16:
        if (!run.number) return false;
        break;
      case W3_ARGS_RECORD:
      case W3_ARGS_RECORD_OR_NULL:
        if (!run.record) return false;
        break;
      case W3_ARGS_SIZED_RECORD:
        if (!run.sized) return false;
        break;
      case W3_ARGS_TYPE_LEN_RECORD:
        if (!run.typeLenRecord) return false;
        break;
      case W3_EFFECT_NONE:
        if (!run.effect) return false;
        break;
      case W3_EFFECT_TYPE:
        if (!run.effectOf) return false;
        break;
      case W3_EFFECT_TYPE_LEN:
        if (!run.effectOf2) return false;
        break;
      case W3_EFFECT_TEXT:
        if (!run.effectOfText) return false;
        break;
    }
  }
  return true;
}
static_assert(RowsAreWhole());

// Integer arguments may sit anywhere in the caller's buffer.
template <typename T>
T Read(const void* buf) {
  T value;
  memcpy(&value, buf, sizeof value);
  return value;
}

}  // namespace

int32_t w_spooler(int32_t op, int32_t type, int32_t len, void* buf) {
  static std::once_flag scratchOnce;
  std::call_once(scratchOnce, [] { w3scratch(kScratchUnits); });
  SpoolTrace("w_spooler(%d, %d, %d, %p)\n", op, type, len, buf);
  if (op < 0 || op > kLastOp || kRowOf[static_cast<size_t>(op)] < 0) return PW_BAD_ARGUMENT;
  const W3Operation& operation = kOperations[kRowOf[static_cast<size_t>(op)]];
  if (NeedsRecord(operation.args) && !buf) return PW_BAD_ARGUMENT;
  const W3OpFunction& run = operation.run;
  switch (operation.args) {
    case W3_ARGS_NONE:
      return run.call();
    case W3_ARGS_TYPE:
      return run.number(type);
    case W3_ARGS_RECORD:
    case W3_ARGS_RECORD_OR_NULL:
      return run.record(buf);
    case W3_ARGS_SIZED_RECORD:
      return run.sized(buf, type);
    case W3_ARGS_INT32:
      return run.number(Read<int32_t>(buf));
    case W3_ARGS_INT16:
      return run.number(Read<int16_t>(buf));
    case W3_ARGS_TYPE_LEN_RECORD:
      return run.typeLenRecord(type, len, buf);
    case W3_EFFECT_NONE:
      run.effect();
      return 1;
    case W3_EFFECT_TYPE:
      run.effectOf(type);
      return 1;
    case W3_EFFECT_TYPE_LEN:
      run.effectOf2(type, len);
      return 1;
    case W3_EFFECT_TEXT:
      run.effectOfText(static_cast<char*>(buf));
      return 1;
  }
  return PW_BAD_ARGUMENT;
}
