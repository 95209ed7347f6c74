// Print jobs: OPEN_PRINTER, WRITE_PRINTER, ADV_PRINTER, CLOSE_PRINTER,
// SET_JOB, GET_JOB_STATUS, SET_JOB_STATUS and FREE_PRINTER, and the page
// breaks of drawn jobs.
//
// A drawn job's pages start lazily, just before their first drawing: a
// break ends the page and places the position at the top of the next, which
// begins only when something is drawn on it. So a job never ends with a
// blank page, and a page takes the page size in force when it begins.
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/gdi/gdi.h"
#include "platform/hostpath.h"
#include "platform/spooler/winspool.h"
#include "printwell/memory/memory.h"
#include "printwell/printrecords.h"
#include "printwell/printwell.h"
#include "printwell/stdlib/strfcns.h"
#include "printwell/ui/win/win3callbacks.h"
#include "printwell/ui/win/win3columns.h"
#include "printwell/ui/win/win3device.h"
#include "printwell/ui/win/win3fonts.h"
#include "printwell/ui/win/win3jobs.h"
#include "printwell/ui/win/win3page.h"
#include "printwell/ui/win/win3preferred.h"
#include "printwell/ui/win/win3printers.h"
#include "printwell/ui/win/win3text.h"
#include "printwell/ui/win/win3util.h"

namespace {

constexpr int kTitle = 80;
constexpr int32_t kNewPage = 10000;

// The wide text of WRITE_PRINTER ("w3upscratch"), grown as needed.
win::WCHAR* g_wideText = nullptr;
int32_t g_wideCapacity = 0;

win::WCHAR* WideBuffer(int32_t units) {
  if (units <= g_wideCapacity && g_wideText) return g_wideText;
  size_t bytes = (static_cast<size_t>(units) + 1) * sizeof(win::WCHAR);
  void* block = g_wideText ? M_realloc(g_wideText, bytes, __FILE__, __LINE__, nullptr)
                           : M_alloc(bytes, M_CLASS_QUERY, __FILE__, __LINE__, "w3upscratch", nullptr);
  if (!block) return nullptr;
  g_wideText = static_cast<win::WCHAR*>(block);
  g_wideCapacity = units;
  return g_wideText;
}

void FreeWideBuffer() {
  if (g_wideText) M_FREE(g_wideText);
  g_wideText = nullptr;
  g_wideCapacity = 0;
}

// WIN_SPOOLER_PORT when it names a file: the output of the job. A bare port
// name ("LPT1:", "FILE:") names no file and the job goes to the printer.
std::u16string OutputFile() {
  const char* value = w3GetValueString("WIN_SPOOLER_PORT");
  if (!value) return {};
  std::string clientPath = win::WideToUtf8(w3WideFromNarrow(value));
  if (clientPath.find_first_of("/\\") == std::string::npos) return {};
  std::string path;
  if (win::ToHostPath(clientPath, &path) != win::ERROR_SUCCESS) return {};
  return win::Utf8ToWide(path);
}

// The document title: the kept print_title when longer than one character,
// else WINDOW_TITLE; 79 characters at most.
std::u16string DocumentTitle() {
  std::u16string title;
  const char* kept = w3DocumentTitle();
  if (strlen(kept) > 1) {
    title = w3WideFromNarrow(kept);
  } else if (const char* window = w3GetValueString("WINDOW_TITLE")) {
    title = w3WideFromNarrow(window);
  }
  if (title.size() > kTitle - 1) title.resize(kTitle - 1);
  return title;
}

void KeepTitle(W3PageState& page, const std::u16string& title) {
  memset(page.title, 0, kTitle);
  std::string narrow = w3NarrowFromWide(title);
  memcpy(page.title, narrow.data(), std::min<size_t>(narrow.size(), kTitle - 1));
}

// The page state leaves the job it belonged to: the next job starts from it
// without sharing its device context, print font, brush or pen.
void DetachFromJob(W3PageState& page) {
  page.job = 0;
  page.dc = 0;
  page.printFont = 0;
  page.ownFont.reset();
  page.fontDc = 0;
  page.replacedFont = 0;
  page.brush.reset();
  page.pen.reset();
  page.rawPrinter = 0;
  page.direct = false;
  page.pageStarted = false;
}

win::BOOL SpoolAbortProc(win::HDC, int) {
  while (w3CheckMessage() != 0) {
  }
  return win::TRUE;
}

// Keeps a delivery failure for GET_SPOOL_ERR and traces it.
void KeepCloseError(const char* step, win::DWORD error) {
  if (!error) error = win::ERROR_GEN_FAILURE;
  w3KeepWindowsError(error);
  SpoolTrace("CLOSE_PRINTER: %s failed, error %u\n", step, static_cast<unsigned>(error));
}

int32_t DirectOpen(const std::u16string& title, const std::u16string& output) {
  W3PageState& page = w3Page();
  std::u16string device = w3CurrentDevice();
  win::HANDLE32 printer = 0;
  if (device.empty() || !win::OpenPrinterW(device.c_str(), &printer, nullptr)) {
    f_errno = 15;
    return PW_BAD_ARGUMENT;
  }
  std::u16string dataType = u"RAW";
  win::DOC_INFO_1W info{const_cast<win::WCHAR*>(title.c_str()),
                        output.empty() ? nullptr : const_cast<win::WCHAR*>(output.c_str()),
                        dataType.data()};
  win::DWORD job = win::StartDocPrinterW(printer, 1, reinterpret_cast<const win::BYTE*>(&info));
  if (!job || !win::StartPagePrinter(printer)) {
    // Nothing was written: the started document is dropped, not printed.
    if (job) win::AbortPrinter(printer);
    win::ClosePrinter(printer);
    f_errno = 21;
    return PW_BAD_ARGUMENT;
  }
  page.direct = true;
  page.rawPrinter = printer;
  page.job = static_cast<int32_t>(job);
  KeepTitle(page, title);
  w3ReadNegativeSign();
  if (!w3AddJob()) {
    win::AbortPrinter(printer);
    win::ClosePrinter(printer);
    DetachFromJob(page);
    return 0;
  }
  return page.job;
}

// Ends a drawn job's document and its device context.
void EndDrawnJob(W3PageState& page) {
  if (page.jobHasOutput) {
    if (page.pageStarted && win::EndPage(page.dc) <= 0) KeepCloseError("EndPage", win::GetLastError());
    if (win::EndDoc(page.dc) <= 0) KeepCloseError("EndDoc", win::GetLastError());
  } else {
    win::AbortDoc(page.dc);
  }
  w3ReleasePrintFont();
  win::DeleteDC(page.dc);
  page.dc = 0;
  page.pageStarted = false;
  w_hZelSpoolerDC = 0;
  page.fixedLineHeight = 0;
  page.brush.reset();
  page.pen.reset();
  page.jobHasOutput = false;
}

void EndDirectJob(W3PageState& page) {
  win::EndPagePrinter(page.rawPrinter);
  if (!win::EndDocPrinter(page.rawPrinter)) KeepCloseError("EndDocPrinter", win::GetLastError());
  win::ClosePrinter(page.rawPrinter);
  page.rawPrinter = 0;
}

bool WriteRaw(W3PageState& page, const void* data, int32_t length) {
  win::DWORD written = 0;
  if (win::WritePrinter(page.rawPrinter, data, static_cast<win::DWORD>(length), &written)) return true;
  errno = static_cast<int>(win::GetLastError());
  return false;
}

void DrawText(W3PageState& page, const win::WCHAR* text, int32_t length) {
  bool transparent = page.brush != nullptr;
  int previous = transparent ? win::SetBkMode(page.dc, win::TRANSPARENT) : 0;
  win::TextOutW(page.dc, page.x, page.y, text, length);
  if (transparent) win::SetBkMode(page.dc, previous);
  win::SIZE size{};
  if (win::GetTextExtentPointW(page.dc, text, length, &size)) page.x = w3Clamp(int64_t{page.x} + size.cx);
}

int32_t OpenPrinter(int32_t direct) {
  w_hZelSpoolerDC = 0;
  W3PageState& page = w3Page();
  DetachFromJob(page);
  W3Settings& settings = w3Settings();
  if (settings.setupState == W3_SETUP_PROVISIONAL ||
      (settings.setupState == W3_SETUP_USED && w3PrinterUpdatePending()))
    w3DropSettings();
  if (!w3ApplyPreferredPrinter()) return PW_BAD_ARGUMENT;
  bool owned = false;
  win::HDC dc = w3MeasuringDC(owned);
  if (!dc) return PW_BAD_ARGUMENT;
  page.direct = false;
  page.lineBytes = 0;
  page.devNames = settings.devNames;
  page.devMode = settings.devMode;
  std::u16string title = DocumentTitle();
  std::u16string output = OutputFile();
  if (direct) {
    win::DeleteDC(dc);
    int32_t result = DirectOpen(title, output);
    if (result > 0 && settings.setupState == W3_SETUP_PROVISIONAL) settings.setupState = W3_SETUP_USED;
    return result;
  }
  page.dc = dc;
  w3ChoosePrintFont(dc);
  page.pageHasOutput = page.jobHasOutput = false;
  win::SetAbortProc(dc, SpoolAbortProc);
  win::DOCINFOW doc{20, title.c_str(), output.empty() ? nullptr : output.c_str(), nullptr, 0};
  int job = win::StartDocW(dc, &doc);
  if (job <= 0) {
    f_int_errno = static_cast<int32_t>(win::GetLastError());
    w3ReleasePrintFont();
    win::DeleteDC(dc);
    page.dc = 0;
    f_errno = 1;
    return PW_BAD_ARGUMENT;
  }
  w3NewPagePosition();
  page.pageStarted = false;
  if (uint32_t color = w3PreferredFont().color) win::SetTextColor(dc, color);
  w_hZelSpoolerDC = dc;
  if (settings.setupState == W3_SETUP_PROVISIONAL) settings.setupState = W3_SETUP_USED;
  w3ReadNegativeSign();
  page.job = job;
  KeepTitle(page, title);
  if (!w3AddJob()) {
    // The document was started: it must not stay open where nothing can
    // reach it.
    win::AbortDoc(dc);
    w3ReleasePrintFont();
    win::DeleteDC(dc);
    w_hZelSpoolerDC = 0;
    DetachFromJob(page);
    return 0;
  }
  return job;
}

int32_t OpenPrinterStep(void* direct) { return OpenPrinter(*static_cast<int32_t*>(direct)); }

// ADV_PRINTER ignores the sign of its line count.
int32_t Magnitude(int32_t value) {
  if (value == INT32_MIN) return INT32_MAX;
  return value < 0 ? -value : value;
}

}  // namespace

int32_t w3OpenPrinter(int32_t direct) {
  // Drivers and dialogs reached while opening may change the directory.
  return w3KeepingDirectory(OpenPrinterStep, &direct);
}

int32_t w3WritePrinter(int32_t job, int32_t length, const char* text) {
  // The text is `length` bytes, not NUL-terminated: never read past them.
  if (length < 0) return PW_BAD_ARGUMENT;
  SpoolTrace("WINPRINT_WRITE_PRINTER <%.*s>\n", static_cast<int>(length), text);
  if (!w3TakeJob(job)) return PW_BAD_ARGUMENT;
  W3PageState& page = w3Page();
  page.lineBytes = w3Clamp(int64_t{page.lineBytes} + length);
  if (page.direct) {
    if (!WriteRaw(page, text, length)) return PW_BAD_ARGUMENT;
  } else {
    w3PageBreak();
    int32_t units = length > 0 ? w3ToWide(w3RecordCodePage(), 0, text, length, nullptr, 0) : 0;
    win::WCHAR* wide = WideBuffer(units > 0 ? units : 1);
    if (!wide) return PW_BAD_ARGUMENT;
    if (units > 0) units = w3ToWide(w3RecordCodePage(), 0, text, length, wide, units);
    if (units < 0) units = 0;
    w3BeginDrawing();
    if (!page.pageColumns.empty()) {
      w3DrawColumns(std::u16string_view(wide, static_cast<size_t>(units)));
    } else {
      DrawText(page, wide, units);
    }
  }
  w3MarkOutput();
  return length;
}

void w3AdvPrinter(int32_t job, int32_t lines) {
  lines = Magnitude(lines);
  if (!w3TakeJob(job)) return;
  W3PageState& page = w3Page();
  if (page.direct) {
    std::string bytes;
    if (lines >= kNewPage) {
      bytes = "\r\f";
    } else if (lines > 0) {
      bytes = "\r\n" + std::string(static_cast<size_t>(lines - 1), '\n');
    } else if (page.lineBytes > 0) {
      bytes = "\r";
    }
    if (!bytes.empty()) WriteRaw(page, bytes.data(), static_cast<int32_t>(bytes.size()));
    page.lineBytes = 0;
  } else {
    if (w3GetValueBool("ECN_2160") && lines > 0 && page.pageHasOutput && w3GetValueShort("MIN_REC_SIZE") == 0)
      w3PageBreak();
    page.y = w3Clamp(int64_t{page.y} + int64_t{lines} * page.cellHeight);
    page.x = page.left;
  }
  w3RefreshJobCopy();
}

void w3ClosePrinter(int32_t job) {
  if (!w3TakeJob(job)) return;
  W3PageState& page = w3Page();
  w3ClearPreferredPrinter();
  int32_t errorBefore = page.keptError;
  page.keptError = 0;
  if (page.direct) {
    EndDirectJob(page);
  } else {
    EndDrawnJob(page);
  }
  int32_t closeError = page.keptError;
  if (!closeError) page.keptError = errorBefore;
  w3RefreshJobCopy();
  w3RemoveCurrentJob();
  // A failed delivery stays readable through GET_SPOOL_ERR, also when
  // another job became current.
  if (closeError) {
    w3Page().keptError = closeError;
    w3RefreshJobCopy();
  }
}

int32_t w3SetJob(int32_t job) {
  SpoolTrace("SET_JOB passing JobID: %d\n", job);
  W3PageState& page = w3Page();
  if (job == 0) return page.job;
  if (job == -1) {
    W3Settings& settings = w3Settings();
    settings.setupState = W3_SETUP_PROVISIONAL;
    page.stdFont = 1;
    page.fontHandle = 0;
    page.job = 0;
    // The library then holds no current settings; a pair an open job
    // still prints with stays that job's.
    w3DropSettings();
    return -1;
  }
  return w3MakeJobCurrent(job) ? job : 0;
}

void w3FreePrinter() {
  for (int32_t job : w3OpenJobs()) w3ClosePrinter(job);
  w3FreeJobList();
  w3FreePrinterState();
  w3ClearPreferredPrinter();
  FreeWideBuffer();
  SpoolTrace(nullptr);  // the trace file closes with the library's state
}
