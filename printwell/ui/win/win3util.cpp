/*
 * Gathers the low-level helpers shared by the spooler operations: an optional trace file, names
 * for operation codes, one reused scratch buffer, OEM-aware wrappers around the wide/8-bit
 * conversions, a cached negative sign, and a way to run a step that keeps the current directory.
 * All state lives in file-level globals that persist across calls. w3ToWide takes its memory from
 * the same scratch buffer that w3scratch manages, so a pointer from an earlier w3scratch call may
 * be moved when w3ToWide grows the buffer. w3NegativeSign returns an empty string until
 * w3ReadNegativeSign has run once.
 */
#include "printwell/ui/win/win3util.h"

#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "printwell/memory/memory.h"
#include "printwell/printwell.h"

namespace {

// Trace state. The host serialises every w_spooler call, so the file needs no
// lock of its own.
std::once_flag g_traceOnce;
// g_traceOn is decided once, by the call_once in SpoolTrace; g_traceFd is -1 while no trace file
// is open, and the file is opened lazily on the next line to write.
bool g_traceOn = false;
int g_traceFd = -1;
// The TEMP folder with a trailing separator; it is rebuilt each time OpenTraceFile runs.
char g_traceDir[4096];

// One block holds both parts of the buffer; g_scratchLive tells whether g_scratch.wide owns an
// allocation that must be freed or reallocated.
W3Scratch g_scratch;
bool g_scratchLive = false;

// Filled once by w3ReadNegativeSign; the flag stops later calls from reading the locale again.
std::u16string g_negativeSign;
bool g_negativeSignRead = false;

// Operations 1-42, indexed by code.
constexpr const char* kOpNames[] = {
    nullptr,
    "SUPPORTED",
    "SETUP",
    "SET_STD_FONT",
    "GET_PAGE_LAYOUT",
    "GET_SETTINGS_SIZE",
    "GET_SETTINGS",
    "SET_SETTINGS",
    "SET_FONT",
    "SET_LINES_PER_PAGE",
    "GET_CAPABILITIES",
    "PRINT_BITMAP",
    "SET_MARGINS",
    "GET_NO_PRINTERS",
    "GET_PRINTER_INFO",
    "SET_PRINTER",
    "GET_CURRENT_INFO",
    "SETUP_OLD",
    "SET_DATA_COLUMNS",
    "CLEAR_DATA_COLUMNS",
    "SET_PAGE_COLUMN",
    "CLEAR_PAGE_COLUMNS",
    "GET_PAGE_COLUMN",
    "GRAPH_BRUSH",
    "GRAPH_PEN",
    "GRAPH_DRAW",
    "SET_CURSOR",
    "GET_SPOOL_ERR",
    "GET_PRINTER_INFO_EX",
    "SET_PRINTER_EX",
    "GET_CURRENT_INFO_EX",
    "SET_TEXT_COLOR",
    "GET_PRINTER_STATUS",
    "GET_PRINTER_MEDIA",
    "GET_JOB_STATUS",
    "SET_JOB_STATUS",
    "SET_JOB",
    "GET_MARGINS",
    "SETUP_USE_MARGINS",
    "UPDATE_PRINTERS",
    "SET_BKMODE",
    "COLUMN_VERT_ALIGN",
    "SETUP_EX",
};
// This assertion keeps one entry for each code from 0 to PW_SETUP_EX, so kOpNames[op] in
// SpoolerOpName cannot index past the table.
static_assert(sizeof kOpNames / sizeof kOpNames[0] == PW_SETUP_EX + 1);

// Operations 100-107, indexed by code - 100.
constexpr const char* kJobOpNames[] = {
    "FREE_PRINTER",          "OPEN_PRINTER",          "CLOSE_PRINTER",        "ADV_PRINTER",
    "WRITE_PRINTER",         "PREFERRED_PRINTER_SET", "PREFERRED_PRINTER_GET", "PREFERRED_PRINTER_CLR",
};
// In the same way, this keeps kJobOpNames[op - PW_FREE_PRINTER] in range for every job code.
static_assert(sizeof kJobOpNames / sizeof kJobOpNames[0] == PW_PREFERRED_PRINTER_CLR - PW_FREE_PRINTER + 1);

int OpenTraceFile() {
  const char* temp = getenv("TEMP");
  // An empty TEMP is replaced by "./", so length is at least 1 and temp[length - 1] stays inside
  // the string.
  if (!temp || !*temp) temp = "./";
  size_t length = strlen(temp);
  // For example, "/tmp" becomes "/tmp/", while "/tmp/" and "C:\x\" get no extra separator.
  bool slash = temp[length - 1] == '/' || temp[length - 1] == '\\';
  snprintf(g_traceDir, sizeof g_traceDir, "%s%s", temp, slash ? "" : "/");
  char name[260];
  // The name is cut to fit the buffer, as it always was.
  if (snprintf(name, sizeof name, "%sprintwell.%d.txt", g_traceDir, static_cast<int>(getpid())) < 0) return -1;
  // Each write is appended and the file is created private to the user. The open fails, returning
  // -1, if the last path part is a symlink.
  return open(name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// OemToCharBuffA / CharToOemBuffA: byte-for-byte between the OEM and ANSI
// code pages.
void MapBytes(const char* from, char* to, size_t count, win::UINT fromPage, win::UINT toPage) {
  // The round trip through wide text can yield more or fewer bytes than count. Only min(count,
  // mapped) bytes are copied; when fewer come back, the remaining source bytes are kept. For
  // example, count 5 with 4 mapped bytes gives 4 mapped bytes and then the fifth original byte.
  std::string mapped = win::FromWide(win::ToWide(std::string_view(from, count), fromPage), toPage);
  size_t n = std::min(count, mapped.size());
  memcpy(to, mapped.data(), n);
  // In place (to == from), the unmapped tail is already where it belongs.
  if (n < count && to != from) memcpy(to + n, from + n, count - n);
}

}  // namespace

void SpoolTrace(const char* format, ...) {
  std::call_once(g_traceOnce, [] { g_traceOn = getenv("APRINTWELL_TRACE") != nullptr; });
  if (!g_traceOn) return;
  // A NULL format closes the file and resets the descriptor to -1, so a later line opens the file
  // again.
  if (!format) {
    if (g_traceFd >= 0) close(g_traceFd);
    g_traceFd = -1;
    return;
  }
  if (g_traceFd < 0) g_traceFd = OpenTraceFile();
  if (g_traceFd < 0) return;  // the line is lost; the next call tries again
  va_list args;
  va_start(args, format);
  vdprintf(g_traceFd, format, args);  // unbuffered: on disk after every line
  va_end(args);
}

const char* SpoolerOpName(int32_t op) {
  // The range starts at 1, so the table's nullptr slot for code 0 is never returned.
  if (op >= 1 && op <= PW_SETUP_EX) return kOpNames[op];
  if (op >= PW_FREE_PRINTER && op <= PW_PREFERRED_PRINTER_CLR) return kJobOpNames[op - PW_FREE_PRINTER];
  return "Unknown";
}

W3Scratch* w3scratch(int32_t units) {
  // Any value of zero or below frees the block and resets every field to zero.
  if (units <= 0) {
    if (g_scratchLive) M_free(g_scratch.wide, __FILE__, __LINE__, nullptr);
    g_scratch = W3Scratch{};
    g_scratchLive = false;
    return nullptr;
  }
  // This cap keeps the rounding below from overflowing int32 and keeps units * 3 small.
  if (units > 0x10000000) return nullptr;
  // Rounds up to even: 5 becomes 6, and 6 stays 6.
  units = (units + 1) & ~1;
  // The buffer only grows; a smaller request reuses it as it is.
  if (g_scratchLive && units <= g_scratch.units) return &g_scratch;
  // The block holds two bytes per wide unit and then one per narrow byte. For example, units 6
  // gives 18 bytes, with the narrow part starting at byte 12.
  size_t bytes = static_cast<size_t>(units) * 3;
  void* block = g_scratchLive ? M_realloc(g_scratch.wide, bytes, __FILE__, __LINE__, nullptr)
                              : M_alloc(bytes, M_CLASS_QUERY, __FILE__, __LINE__, "w3scratch", nullptr);
  // On failure g_scratch is not touched.
  if (!block) return nullptr;
  g_scratch.wide = static_cast<win::WCHAR*>(block);
  g_scratch.narrow = static_cast<char*>(block) + static_cast<size_t>(units) * 2;
  g_scratch.units = units;
  g_scratch.wideCapacity = units - 1;
  g_scratchLive = true;
  return &g_scratch;
}

int w3ToWide(win::UINT codePage, win::DWORD flags, const char* text, int length, win::WCHAR* wide, int capacity) {
  if (w3transToAnsi && text) {
    // With length -1, the terminating NUL is counted into count, so the mapped copy still ends in
    // NUL.
    size_t count = length < 0 ? strlen(text) + 1 : static_cast<size_t>(length);
    W3Scratch* scratch = w3scratch(static_cast<int32_t>(count));
    // A return of 0 matches how MultiByteToWideChar reports failure.
    if (!scratch) return 0;
    MapBytes(text, scratch->narrow, count, win::CP_OEMCP, win::CP_ACP);
    text = scratch->narrow;
    length = static_cast<int>(count);
  }
  return win::MultiByteToWideChar(codePage, flags, text, length, wide, capacity);
}

int w3ToNarrow(win::UINT codePage, win::DWORD flags, const win::WCHAR* text, int length, char* out, int capacity,
               const char* defaultChar, win::BOOL* usedDefault) {
  // The conversion is done first. The bytes actually produced are then remapped in place from ANSI
  // to OEM, except for a size query (capacity 0) or a failure.
  int produced = win::WideCharToMultiByte(codePage, flags, text, length, out, capacity, defaultChar, usedDefault);
  if (text && w3transToAnsi && out && capacity > 0 && produced > 0)
    MapBytes(out, out, static_cast<size_t>(produced), win::CP_ACP, win::CP_OEMCP);
  return produced;
}

void w3ReadNegativeSign() {
  if (g_negativeSignRead) return;
  // The flag is set before reading, so a locale that cannot be read is not tried again.
  g_negativeSignRead = true;
  std::string sign;
  if (locale_t locale = newlocale(LC_MONETARY_MASK, "", static_cast<locale_t>(0))) {
    const char* text = nl_langinfo_l(__NEGATIVE_SIGN, locale);
    if (text) sign = text;
    freelocale(locale);
  }
  if (sign.empty()) sign = "-";
  // The sign is capped at 11 UTF-16 units.
  g_negativeSign = win::Utf8ToWide(sign).substr(0, 11);
}

const std::u16string& w3NegativeSign() { return g_negativeSign; }

int32_t w3KeepingDirectory(int32_t (*step)(void*), void* context) {
  // A descriptor of the directory finds it again even when its path changed
  // or is longer than any fixed buffer.
  int saved = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The step runs even when "." could not be opened; in that case the directory is not restored.
  int32_t result = step(context);
  if (saved >= 0) {
    // A failed return is only traced; the result of the step is still passed back.
    if (fchdir(saved) != 0) SpoolTrace("could not return to the saved directory\n");
    close(saved);
  }
  return result;
}
