// PREFERRED_PRINTER_SET, _GET and _CLR.
#include "printwell/ui/win/win3preferred.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/gdi/gditypes.h"
#include "platform/winerror.h"
#include "printwell/memory/memory.h"
#include "printwell/printerinfo.h"
#include "printwell/printwell.h"
#include "printwell/stdlib/strfcns.h"
#include "printwell/ui/win/win3page.h"
#include "printwell/ui/win/win3printers.h"
#include "printwell/ui/win/win3text.h"
#include "printwell/ui/win/win3util.h"

namespace {

// Length of PrinterInfo's text fields; a preferred printer's name is cut to kField - 1 bytes when
// it is copied in.
constexpr int kField = 80;
// The print-file names SET writes back into the caller's text: the plain spooler file, or the
// direct one when DIRECT=ON is given.
constexpr char kSpooler[] = "SPOOLER";
constexpr char kSpoolerDirect[] = "SPOOLER-DIRECT";

// Allocated by each SET and freed by CLR or the next SET. While it is null,
// w3ApplyPreferredPrinter does nothing and answers true.
PrinterInfo* g_preferred = nullptr;  // "preferred printer"
W3PreferredFont g_font;
// Changed only by a "SPOOLER-RESET=" option, so it lasts across later SETs and CLRs. When true,
// CLR marks the setup provisional.
bool g_reset = false;  // "SPOOLER-RESET="

struct Charset {
  const char* name;
  const char* longName;
  const char* number;
  int32_t charset;
};

// Order matters. w3CharsetOf answers with the first row whose name or long name starts the value
// (in any case), or whose number equals the value exactly.
constexpr Charset kCharsets[] = {
    {"DEFAULT", "WFCHARSET-DEFAULT", "1", 1},
    {"WIN-OEM", "WFCHARSET-WIN-OEM", "2", 255},
    {"WIN-SYMBOL", "WFCHARSET-WIN-SYMBOL", "3", 2},
    {"WIN-SHIFTJIS", "WFCHARSET-WIN-SHIFTJIS", "4", 128},
    {"WIN-HANGUL", "WFCHARSET-WIN-HANGUL", "5", 129},
    {"WIN-GB2312", "WFCHARSET-WIN-GB2312", "6", 134},
    {"WIN-CHINESEBIG5", "WFCHARSET-WIN-CHINESEBIG5", "7", 136},
    {"WIN-JOHAB", "WFCHARSET-WIN-JOHAB", "8", 130},
    {"WIN-HEBREW", "WFCHARSET-WIN-HEBREW", "9", 177},
    {"WIN-ARABIC", "WFCHARSET-WIN-ARABIC", "10", 178},
    {"WIN-GREEK", "WFCHARSET-WIN-GREEK", "11", 161},
    {"WIN-TURKISH", "WFCHARSET-WIN-TURKISH", "12", 162},
    {"WIN-VIETNAMESE", "WFCHARSET-WIN-VIETNAMESE", "13", 163},
    {"WIN-THAI", "WFCHARSET-WIN-THAI", "14", 222},
    {"WIN-EASTEUROPE", "WFCHARSET-WIN-EASTEUROPE", "15", 238},
    {"WIN-RUSSIAN", "WFCHARSET-WIN-RUSSIAN", "16", 204},
    {"WIN-MAC", "WFCHARSET-WIN-MAC", "17", 77},
    {"WIN-BALTIC", "WFCHARSET-WIN-BALTIC", "18", 186},
};

// Case-insensitive prefix test: StartsWith("font=Arial", "FONT=") is true.
bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Only a prefix is checked, so "10", "yes" and "TRUEISH" all count as yes.
bool IsYes(std::string_view value) {
  return StartsWith(value, "1") || StartsWith(value, "YES") || StartsWith(value, "TRUE");
}

// Base-10 strtol on a terminated copy, because a string_view need not end in a NUL. Text with no
// digits gives 0.
int32_t Number(std::string_view value) { return static_cast<int32_t>(std::strtol(std::string(value).c_str(), nullptr, 10)); }

void ResetFont() {
  g_font = W3PreferredFont{};
}

void FreeRecord() {
  if (g_preferred) M_FREE(g_preferred);
  g_preferred = nullptr;
}

// The caller's buffer must hold the longer name, "SPOOLER-DIRECT" with its terminator (15 bytes).
void WriteBack(char* text, const char* name) { strcpy(text, name); }

// The three operations trace the text they were given, whether or not they
// use it.
void TraceText(const char* text) { SpoolTrace("SET/GET/CLR <%s>\n", text ? text : "NULL"); }

// One option; false stops the reading ("DIRECT=ON").
bool ReadOption(std::string_view option, PrinterInfo& record, const char*& fileName, bool& font) {
  // The text after the option's prefix: "PITCH=12" with "PITCH=" gives "12".
  auto value = [&](std::string_view prefix) { return option.substr(prefix.size()); };
  // Tested first, so DIRECT=ON ends the reading and every option after it is skipped. Options that
  // match no prefix fall through all the tests and are ignored.
  if (StartsWith(option, "DIRECT=ON")) {
    fileName = kSpoolerDirect;
    return false;
  }
  if (StartsWith(option, "DIRECT=OFF")) {
    fileName = kSpooler;
  } else if (StartsWith(option, "FONT=")) {
    font = true;
    g_font.face = w3WideFromNarrow(value("FONT="));
    // Cut to LF_FACESIZE - 1 UTF-16 units, which leaves room for the terminator of a LOGFONT face.
    if (g_font.face.size() > win::LF_FACESIZE - 1) g_font.face.resize(win::LF_FACESIZE - 1);
  } else if (StartsWith(option, "PITCH=")) {
    g_font.points = Number(value("PITCH="));
  } else if (StartsWith(option, "COLS=")) {
    g_font.columns = std::max(0, Number(value("COLS=")));  // 0 or less: ignored
  } else if (StartsWith(option, "LINES=")) {
    g_font.lines = std::max(0, Number(value("LINES=")));
  } else if (StartsWith(option, "COPY=")) {
    record.curr_copies = static_cast<int16_t>(Number(value("COPY=")));
    // The flags below tell ApplyRecord which values to write. Copies are written only when copies
    // >= 2, orientation, collate, duplex and colour when their flag is nonzero.
    record.copies = 2;
  } else if (StartsWith(option, "ORIENTATION=PORTRAIT")) {
    record.curr_orientation = 1;
    record.orientation = 1;
  } else if (StartsWith(option, "ORIENTATION=LANDSCAPE")) {
    record.curr_orientation = 2;
    record.orientation = 1;
  } else if (StartsWith(option, "CHARSET=")) {
    g_font.charset = w3CharsetOf(std::string(value("CHARSET=")).c_str());
  } else if (StartsWith(option, "PAPER=")) {
    record.curr_papersize = static_cast<int16_t>(Number(value("PAPER=")));
  } else if (StartsWith(option, "PAPERTRAY=")) {
    record.curr_tray = static_cast<int16_t>(Number(value("PAPERTRAY=")));
  } else if (StartsWith(option, "COLLATE=")) {
    record.curr_collate = IsYes(value("COLLATE=")) ? 1 : 0;
    record.collate = 1;
  } else if (StartsWith(option, "DUPLEX=")) {
    std::string_view v = value("DUPLEX=");
    // "2", YES or TRUE gives 2, "3" gives 3, anything else gives 0. For example "DUPLEX=yes" gives
    // 2, but "DUPLEX=1" gives 0.
    record.curr_duplex = (StartsWith(v, "2") || StartsWith(v, "YES") || StartsWith(v, "TRUE")) ? 2
                         : StartsWith(v, "3")                                                  ? 3
                                                                                                : 0;
    record.duplex = 1;
  } else if (StartsWith(option, "COLOR=")) {
    g_font.color = static_cast<uint32_t>(std::strtoul(std::string(value("COLOR=")).c_str(), nullptr, 10));
    // Any nonzero colour makes curr_color 1. ApplyRecord then writes dmColor as curr_color + 1, so
    // 0 means monochrome and 1 means colour.
    record.curr_color = g_font.color ? 1 : 0;
    record.color = 1;
  } else if (StartsWith(option, "SPOOLER-RESET=")) {
    g_reset = IsYes(value("SPOOLER-RESET="));
  }
  return true;
}

void SetPreferred(char* text) {
  std::string_view all(text);
  size_t semicolon = all.find(';');
  std::string_view name = all.substr(0, semicolon);
  // The old record is freed first, so a failed allocation leaves no preferred printer and the text
  // still reads "SPOOLER".
  FreeRecord();
  g_preferred = static_cast<PrinterInfo*>(M_ALLOC(sizeof(PrinterInfo), M_CLASS_GENERAL, "preferred printer"));
  if (!g_preferred) {
    WriteBack(text, kSpooler);
    return;
  }
  memcpy(g_preferred->device, name.data(), std::min<size_t>(name.size(), kField - 1));
  // A bare name with no ';' keeps every option of the fresh record untouched.
  if (semicolon == std::string_view::npos) {
    WriteBack(text, kSpooler);
    return;
  }
  const char* fileName = kSpooler;
  bool font = false;
  std::string_view rest = all.substr(semicolon + 1);
  // Reads each ';'-separated option in turn. For "LASER;COPY=3;DIRECT=ON;PITCH=10", COPY is read,
  // DIRECT=ON stops the loop before PITCH, and the text becomes "SPOOLER-DIRECT".
  while (true) {
    size_t next = rest.find(';');
    if (!ReadOption(rest.substr(0, next), *g_preferred, fileName, font)) break;
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  // Runs after the reading, so PITCH=, COLS=, LINES=, CHARSET= and COLOR= given without FONT=
  // return to their defaults here.
  if (!font) {
    std::u16string face = g_font.face;
    ResetFont();
    g_font.face = face;  // the face itself stays until cleared
  }
  WriteBack(text, fileName);
}

}  // namespace

W3PreferredFont& w3PreferredFont() { return g_font; }

// Names match as prefixes of the value, numbers only exactly. "WIN-GREEK" and "11" both give 161,
// while "110" matches no row and gives 0.
int32_t w3CharsetOf(const char* value) {
  size_t length = strlen(value);
  for (const Charset& c : kCharsets) {
    for (const char* name : {c.name, c.longName}) {
      if (strncasecmp(value, name, strlen(name)) == 0) return c.charset;
    }
    if (strlen(c.number) == length && strcmp(value, c.number) == 0) return c.charset;
  }
  return 0;
}

bool w3ApplyPreferredPrinter() {
  if (!g_preferred) return true;
  W3PageState& page = w3Page();
  // With no current job, SetPrinter takes its own-settings path for the named printer.
  page.job = 0;
  // A copy, so the markers stay in g_preferred for the next OPEN_PRINTER while the copy gets the
  // real device name.
  PrinterInfo record = *g_preferred;
  if (strncmp(record.device, "%%ZEL-CURRENT%%", 15) == 0) {
    PrinterInfo current{};
    if (w3GetCurrentInfoEx(&current) == 1) {
      memcpy(record.device, current.device, kField);
      S_trim(record.device, kField - 1);
    }
  } else if (strncmp(record.device, "%%WINDOWS-STANDARD%%", 20) == 0) {
    std::u16string name = w3DefaultPrinterName();
    memset(record.device, 0, kField);
    w3FieldFromWide(name, record.device);
    // The default printer is number 1 of the list: found so also when its
    // name is too long for the field and the list shortened it.
    record.no_of_printers = 1;
  }
  // A printer that is not in the list is not asked for in a dialog: nobody
  // may be there to answer it, and the job must not go to another printer.
  if (w3SetPrinterEx(&record) != PW_BAD_ARGUMENT) return true;
  // Kept for PW_GET_SPOOL_ERR, which answers with the kept error.
  w3KeepWindowsError(win::ERROR_INVALID_PRINTER_NAME);
  f_errno = 15;
  return false;
}

void w3ClearPreferredPrinter() {
  FreeRecord();
  // The reset is applied before the font defaults return; the flag itself is not cleared.
  if (g_reset) w3Settings().setupState = W3_SETUP_PROVISIONAL;
  ResetFont();
}

void w3PreferredPrinterSet(char* text) {
  TraceText(text);
  // A NULL text is only traced, and the preferred printer stays as it was.
  if (text) SetPreferred(text);
}

void w3PreferredPrinterGet(char* text) {
  TraceText(text);
  w3ApplyPreferredPrinter();
}

void w3PreferredPrinterClr(char* text) {
  TraceText(text);
  w3ClearPreferredPrinter();
}
