// The printer list and the printer operations: GET_NO_PRINTERS,
// GET_PRINTER_INFO(_EX), GET_CURRENT_INFO(_EX), SET_PRINTER(_EX),
// GET_PRINTER_STATUS, GET_PRINTER_MEDIA and UPDATE_PRINTERS.
#include "printwell/ui/win/win3printers.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dialogs/printdlg.h"
#include "platform/gdi/gdi.h"
#include "platform/spooler/devicenames.h"
#include "platform/spooler/printerkeys.h"
#include "platform/spooler/printersettings.h"
#include "platform/spooler/winspool.h"
#include "printwell/memory/memory.h"
#include "printwell/printwell.h"
#include "printwell/stdlib/strfcns.h"
#include "printwell/ui/win/win3callbacks.h"
#include "printwell/ui/win/win3device.h"
#include "printwell/ui/win/win3page.h"
#include "printwell/ui/win/win3text.h"
#include "printwell/ui/win/win3util.h"

namespace {

// Length of the PrinterInfo text fields (device, port, driver, title); texts are trimmed to kField
// - 1 characters and padded back to kField.
constexpr int kField = 80;
// Size of the GetDefaultPrinterW buffer, in WCHARs.
constexpr int kNameChars = 1024;

// One printer of the list. name is the spooler's own name, and info is the record copied to
// callers. read turns true once the printer's settings are in info, so GET_PRINTER_INFO does not
// read them again.
struct PrinterEntry {
  std::u16string name;
  std::u16string serverName;  // the enumeration's server, empty for a local printer
  PrinterInfo info{};
  bool read = false;
};

// The enumeration's level-4 records, copied out of the spooler's buffer.
struct EnumeratedPrinter {
  std::u16string name;
  std::u16string serverName;
};

// built marks a complete list whose count w3BuildPrinterList answers from. enumerated holds every
// name the spooler returned, in its order. entries holds the same printers, renumbered with the
// default first.
struct PrinterList {
  bool built = false;
  bool update = false;  // UPDATE_PRINTERS: rebuild at the next query
  std::u16string defaultName;
  std::vector<EnumeratedPrinter> enumerated;
  std::vector<PrinterEntry> entries;
};

PrinterList g_list;
// Print title of the last SET_PRINTER_EX, cut to kField - 1 characters; read through
// w3DocumentTitle.
char g_title[kField];

// Only ASCII letters are folded, so "Laser" equals "LASER", but non-ASCII letters must match
// exactly.
bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = char16_t(x - 32);
    if (y >= u'a' && y <= u'z') y = char16_t(y - 32);
    if (x != y) return false;
  }
  return true;
}

// EnumPrintersW level 4, walked by the size of its real structure.
int32_t Enumerate(std::vector<EnumeratedPrinter>& printers) {
  // The first call only asks for the size. It fails with ERROR_INSUFFICIENT_BUFFER when there are
  // printers; any other failure ends the build.
  win::DWORD needed = 0, count = 0;
  if (!win::EnumPrintersW(win::PRINTER_ENUM_LOCAL | win::PRINTER_ENUM_CONNECTIONS, nullptr, 4, nullptr, 0, &needed,
                          &count) &&
      win::GetLastError() != win::ERROR_INSUFFICIENT_BUFFER)
    return PW_ENUM_FAILED;
  printers.clear();
  // Zero bytes needed means there are no printers: an empty list and success.
  if (needed == 0) return 1;
  void* buffer = M_ALLOC(needed, M_CLASS_QUERY, "printer enumeration");
  if (!buffer) return PW_NO_MEMORY;
  int32_t result = 1;
  if (!win::EnumPrintersW(win::PRINTER_ENUM_LOCAL | win::PRINTER_ENUM_CONNECTIONS, nullptr, 4,
                          static_cast<win::BYTE*>(buffer), needed, &needed, &count)) {
    w3KeepWindowsError(win::GetLastError());
    result = PW_ENUM_FAILED;
  } else {
    // The records' strings point into the same buffer, so they are copied into u16strings before
    // the buffer is freed.
    const auto* records = static_cast<const win::PRINTER_INFO_4W*>(buffer);
    for (win::DWORD i = 0; i < count; ++i) {
      const win::PRINTER_INFO_4W& record = records[i];
      printers.push_back({record.pPrinterName ? record.pPrinterName : u"",
                          record.pServerName ? record.pServerName : u""});
    }
  }
  M_FREE(buffer);
  return result;
}

// False when there is no default printer or its name does not fit kNameChars; name is then left
// untouched.
bool DefaultPrinterName(std::u16string& name) {
  win::WCHAR buffer[kNameChars] = {};
  win::DWORD size = kNameChars;
  if (!win::GetDefaultPrinterW(buffer, &size)) return false;
  name = buffer;
  return true;
}

// The port the printer keys of the registry give the printer ("portName",
// first string).
std::u16string PortOf(const std::u16string& printer) {
  std::vector<win::PrinterKeyValue> values;
  if (!win::rurReadDsSpoolerKey(printer, values)) return {};
  for (const auto& value : values) {
    if (!SameName(value.name, u"portName")) continue;
    if (value.type != win::PrinterKeyValue::kString && value.type != win::PrinterKeyValue::kMultiString) return {};
    return value.data.substr(0, value.data.find(u'\0'));
  }
  return {};
}

// The driver name (GetPrinterDriverW level 1), else the name DEVNAMES
// carries for the spooler's printers.
std::u16string DriverOf(win::HANDLE32 printer) {
  // The size query must fail with ERROR_INSUFFICIENT_BUFFER, or the result is empty. Once the size
  // is known, a failed allocation or a failed read gives the spooler driver name instead.
  win::DWORD needed = 0;
  if (win::GetPrinterDriverW(printer, nullptr, 1, nullptr, 0, &needed) ||
      win::GetLastError() != win::ERROR_INSUFFICIENT_BUFFER)
    return {};
  std::u16string driver = win::kSpoolerDriverName;
  void* buffer = M_ALLOC(needed, M_CLASS_QUERY, "printer driver");
  if (!buffer) return driver;
  if (win::GetPrinterDriverW(printer, nullptr, 1, static_cast<win::BYTE*>(buffer), needed, &needed)) {
    const auto* info = static_cast<const win::DRIVER_INFO_1W*>(buffer);
    if (info->pName) driver = info->pName;
  }
  M_FREE(buffer);
  return driver;
}

// DocumentPropertiesW's output in a zeroed movable block; 0 with `result`
// -4 or -9 when it fails.
win::HGLOBAL ReadDevMode(win::HANDLE32 printer, const std::u16string& name, int32_t& result) {
  // The size query comes first. The block is GHND, movable and zeroed, and DM_OUT_BUFFER fills it
  // with the printer's current settings.
  win::LONG size = win::DocumentPropertiesW(0, printer, name.c_str(), nullptr, nullptr, 0);
  if (size <= 0) {
    w3KeepWindowsError(win::GetLastError());
    result = PW_PRINTER_NOT_FOUND;
    return 0;
  }
  win::HGLOBAL block = win::GlobalAlloc(win::GHND, static_cast<size_t>(size));
  if (!block) {
    result = PW_NO_MEMORY;
    return 0;
  }
  auto* dm = static_cast<win::DEVMODEW*>(win::GlobalLock(block));
  win::LONG answer = dm ? win::DocumentPropertiesW(0, printer, name.c_str(), dm, nullptr, win::DM_OUT_BUFFER) : -1;
  win::GlobalUnlock(block);
  if (answer != win::IDOK) {
    w3KeepWindowsError(win::GetLastError());
    win::GlobalFree(block);
    result = PW_PRINTER_NOT_FOUND;
    return 0;
  }
  result = 1;
  return block;
}

// The server name goes in the port argument. A failure (-1) stays -1 after the cut to int16_t.
int16_t Capability(const PrinterEntry& entry, win::WORD query) {
  int value = win::DeviceCapabilitiesW(entry.name.c_str(), entry.serverName.c_str(), query, nullptr, nullptr);
  return static_cast<int16_t>(value);
}

// The numeric fields of an entry from a DEVMODE, as the printer reports them.
void FillFromDevMode(PrinterEntry& entry, const win::DEVMODEW& dm, bool extended) {
  PrinterInfo& info = entry.info;
  // The capability flags are reset, so the entry shows only what this DEVMODE carries. For
  // example, with no DM_COPIES field copies ends as 1 and curr_copies keeps its old value.
  info.copies = 0;
  info.orientation = 0;
  if (dm.dmFields & win::DM_COPIES) {
    info.curr_copies = dm.dmCopies;
    info.copies = Capability(entry, win::DC_COPIES);
  }
  // A missing field or a failed DC_COPIES query (<= 0) is reported as 1 copy.
  if (info.copies <= 0) info.copies = 1;
  if (dm.dmFields & win::DM_ORIENTATION) {
    info.orientation = 1;
    info.curr_orientation = dm.dmOrientation;
  }
  info.drv_version = dm.dmDriverVersion;
  // Basic records stop here; the duplex, collate, colour, paper and tray values are for extended
  // records only.
  if (!extended) return;
  info.duplex = info.collate = info.color = 0;
  if (dm.dmFields & win::DM_DUPLEX) {
    info.curr_duplex = dm.dmDuplex;
    info.duplex = Capability(entry, win::DC_DUPLEX);
  }
  if (dm.dmFields & win::DM_COLLATE) {
    info.collate = Capability(entry, win::DC_COLLATE);
    if (info.collate == 1) info.curr_collate = dm.dmCollate;
  }
  if (dm.dmFields & win::DM_COLOR) {
    info.color = 0;
    int16_t device = Capability(entry, win::DC_COLORDEVICE);
    // curr_color starts at DC_COLORDEVICE - 1 when that is above 1, else 0. A DEVMODE set to
    // DMCOLOR_COLOR then sets both color and curr_color to 1.
    info.curr_color = device > 1 ? int16_t(device - 1) : 0;
    if (dm.dmColor == win::DMCOLOR_COLOR) info.color = info.curr_color = 1;
  }
  info.curr_papersize = dm.dmPaperSize;
  info.curr_tray = dm.dmDefaultSource;
}

void FillFromBlock(PrinterEntry& entry, win::HGLOBAL block, bool extended) {
  // A block smaller than a DEVMODEW leaves the entry as it was.
  if (win::GlobalSize(block) < sizeof(win::DEVMODEW)) return;
  if (const auto* dm = static_cast<const win::DEVMODEW*>(win::GlobalLock(block))) {
    FillFromDevMode(entry, *dm, extended);
    win::GlobalUnlock(block);
  }
}

// Reads a printer's settings into its entry. 1 with the DEVMODE block in
// `devMode` (the caller keeps or frees it), else 0, -4, -8 or -9.
int32_t ReadPrinterSettings(PrinterEntry& entry, bool extended, bool forSetPrinter, win::HGLOBAL& devMode) {
  devMode = 0;
  bool listed = false;
  // Only printers of the last enumeration can be read, compared without case; any other name
  // answers PW_ENUM_FAILED.
  for (const auto& printer : g_list.enumerated) listed = listed || SameName(printer.name, entry.name);
  if (!listed) return PW_ENUM_FAILED;
  // Queries in names-only mode answer 0 without opening the printer, while SET_PRINTER reads
  // anyway.
  if (!forSetPrinter && w3GetValueBool("WINPRINT_NAMES_ONLY")) return 0;
  win::HANDLE32 printer = 0;
  if (!win::OpenPrinterW(entry.name.c_str(), &printer, nullptr)) {
    w3KeepWindowsError(win::GetLastError());
    f_errno = 1;
    return 0;
  }
  win::DWORD needed = 0;
  int32_t result = 1;
  void* buffer = nullptr;
  // The printer's PRINTER_INFO_2 Status is checked first: an error, not-available or
  // unknown-server state answers 0 and no DEVMODE is read.
  if (!win::GetPrinterW(printer, 2, nullptr, 0, &needed) && win::GetLastError() != win::ERROR_INSUFFICIENT_BUFFER) {
    w3KeepWindowsError(win::GetLastError());
    f_errno = 1;
    result = 0;
  } else if (!(buffer = M_ALLOC(needed, M_CLASS_QUERY, "printer information"))) {
    f_errno = 14;
    result = 0;
  } else if (!win::GetPrinterW(printer, 2, static_cast<win::BYTE*>(buffer), needed, &needed)) {
    w3KeepWindowsError(win::GetLastError());
    f_errno = 1;
    result = 0;
  } else {
    win::DWORD status = static_cast<const win::PRINTER_INFO_2W*>(buffer)->Status;
    if (status & (win::PRINTER_STATUS_ERROR | win::PRINTER_STATUS_NOT_AVAILABLE | win::PRINTER_STATUS_SERVER_UNKNOWN))
      result = 0;
  }
  M_FREE(buffer);
  if (result == 1 && w3GetValueBool("ECN_QA043")) {
    w3FieldFromWide(DriverOf(printer), entry.info.driver);
    SpoolTrace("create_devmode_struct setting driver: <%s>\n", entry.info.driver);
  }
  // The DEVMODE is read only after a good status, and the printer is closed before the entry is
  // filled from the block.
  if (result == 1) devMode = ReadDevMode(printer, entry.name, result);
  win::ClosePrinter(printer);
  if (result != 1) return result;
  FillFromBlock(entry, devMode, extended);
  return 1;
}

// Reads a printer's settings into its entry only (the DEVMODE is not kept).
void ReadIntoEntry(PrinterEntry& entry, bool extended) {
  // read is set only when the read succeeded; the DEVMODE block is freed either way.
  win::HGLOBAL dm = 0;
  if (ReadPrinterSettings(entry, extended, false, dm) != 1) return;
  entry.read = true;
  win::GlobalFree(dm);
}

// Leaves the update flag alone; callers that act on it clear it themselves.
void FreeList() {
  g_list.entries.clear();
  g_list.enumerated.clear();
  g_list.defaultName.clear();
  g_list.built = false;
}

// Gives every entry its device name by the rule the program's printer list
// follows too (platform/spooler/devicenames.h).
void MakeUniqueNames() {
  // Entry i takes device name i, so the name list must give one name per printer in the same
  // order. Each is cut to kField - 1 bytes over a zeroed field, which keeps it terminated.
  std::vector<std::string> names;
  names.reserve(g_list.entries.size());
  for (const auto& entry : g_list.entries) names.push_back(w3NarrowFromWide(entry.name));
  std::vector<std::string> devices = win::rurPrinterDeviceNames(names);
  for (size_t i = 0; i < devices.size(); ++i) {
    char* device = g_list.entries[i].info.device;
    memset(device, 0, kField);
    memcpy(device, devices[i].data(), std::min<size_t>(devices[i].size(), kField - 1));
  }
}

// Finds an entry by number (> 0) or, with 0, by the trimmed `device`.
PrinterEntry* FindEntry(int32_t number, const char* device) {
  if (number > 0) {
    for (auto& entry : g_list.entries)
      if (entry.info.no_of_printers == number) return &entry;
    return nullptr;
  }
  if (number < 0 || !device) return nullptr;
  for (auto& entry : g_list.entries)
    if (strcasecmp(entry.info.device, device) == 0) return &entry;
  return nullptr;
}

PrinterEntry* FindByWideName(const std::u16string& name) {
  // An empty name never matches, which keeps an unknown current device from picking an entry.
  if (name.empty()) return nullptr;
  for (auto& entry : g_list.entries)
    if (SameName(entry.name, name)) return &entry;
  return nullptr;
}

// The entry marked default, else the first entry; null for an empty list.
PrinterEntry* DefaultEntry() {
  for (auto& entry : g_list.entries)
    if (entry.info.is_default) return &entry;
  return g_list.entries.empty() ? nullptr : &g_list.entries.front();
}

void TracePrinterInfo(const char* op, bool returning, const PrinterInfo& info, bool extended, int32_t result) {
  PrinterInfo shown = info;
  // For basic records the fields from duplex on are zeroed in the copy, so the trace shows zeros
  // instead of memory past the basic size.
  if (!extended) memset(&shown.duplex, 0, PRINTER_INFO_EXTENDED_SIZE - PRINTER_INFO_BASIC_SIZE);
  SpoolTrace("Printer info for opcode %s %s", op, returning ? "returning" : "passed");
  SpoolTrace(
      " device: <%.80s>\n port: <%.80s>\n driver: <%.80s>\n drv_version: %d\n no_of_printers: %d\n is_default: %d\n"
      " copies: %d\n orientation: %d\n quality: %d\n curr_orientation: %d\n curr_copies: %d\n duplex: %d\n"
      " collate: %d\n color: %d\n curr_duplex: %d\n curr_collate: %d\n curr_papersize: %d\n curr_tray: %d\n"
      " curr_color: %d\n",
      shown.device, shown.port, shown.driver, shown.drv_version, shown.no_of_printers, shown.is_default,
      shown.copies, shown.orientation, shown.quality, shown.curr_orientation, shown.curr_copies, shown.duplex,
      shown.collate, shown.color, shown.curr_duplex, shown.curr_collate, shown.curr_papersize, shown.curr_tray,
      shown.curr_color);
  if (extended) SpoolTrace(" print_title: <%.80s>\n", shown.print_title);
  if (returning) SpoolTrace(" call_result: %d\n", result);
}

// Copies an entry's record to the caller, keeping the caller's title.
void CopyOut(const PrinterEntry& entry, PrinterInfo& info, bool extended) {
  // Basic callers get only PRINTER_INFO_BASIC_SIZE bytes written. Extended callers get the whole
  // record, but print_title keeps the caller's own text.
  char title[kField];
  memcpy(title, info.print_title, extended ? kField : 0);
  memcpy(&info, &entry.info, extended ? PRINTER_INFO_EXTENDED_SIZE : PRINTER_INFO_BASIC_SIZE);
  if (extended) memcpy(info.print_title, title, kField);
}

// Runs one record operation between its "passed" and "returning" traces,
// trimming the record's texts first and padding them last.
template <typename Op>
int32_t WithRecord(const char* name, PrinterInfo& info, bool extended, Op op) {
  // Trimming first lets FindEntry compare the bare device text; padding last hands the caller
  // fixed-width fields again.
  w3TrimPrinterInfo(info, extended);
  TracePrinterInfo(name, false, info, extended, 0);
  int32_t result = op();
  TracePrinterInfo(name, true, info, extended, result);
  w3PadPrinterInfo(info, extended);
  return result;
}

// The record's values applied to the DEVMODE, and the DEVMODE's read back:
// both the record and the entry get every value.
void ApplyRecord(PrinterInfo& record, PrinterEntry& entry, win::DEVMODEW& dm, bool extended) {
  // For each value, a flag or a nonzero value decides whether the record's value goes into the
  // DEVMODE. Then the DEVMODE's value is copied back into both the record and the entry. With
  // copies 1, dmCopies is unchanged and curr_copies gets the driver's count.
  PrinterInfo& kept = entry.info;
  if (record.orientation) dm.dmOrientation = record.curr_orientation;
  record.curr_orientation = kept.curr_orientation = dm.dmOrientation;
  if (record.copies >= 2) dm.dmCopies = record.curr_copies;
  record.curr_copies = kept.curr_copies = dm.dmCopies;
  // Only negative qualities, the DMRES_ presets, are written; positive ones are left to the
  // driver.
  if (record.quality < 0) dm.dmPrintQuality = record.quality;
  record.quality = kept.quality = dm.dmPrintQuality;
  if (!extended) return;
  if (record.duplex) dm.dmDuplex = record.curr_duplex;
  record.curr_duplex = kept.curr_duplex = dm.dmDuplex;
  if (record.collate) dm.dmCollate = record.curr_collate;
  record.curr_collate = kept.curr_collate = dm.dmCollate;
  if (record.color) dm.dmColor = static_cast<win::SHORT>(record.curr_color + 1);
  record.curr_color = kept.curr_color = static_cast<int16_t>(dm.dmColor - 1);
  // A paper size or tray of 0 keeps the driver's current one.
  if (record.curr_papersize) dm.dmPaperSize = record.curr_papersize;
  record.curr_papersize = kept.curr_papersize = dm.dmPaperSize;
  if (record.curr_tray) dm.dmDefaultSource = record.curr_tray;
  record.curr_tray = kept.curr_tray = dm.dmDefaultSource;
  memcpy(g_title, record.print_title, kField - 1);
  g_title[kField - 1] = '\0';
}

// Applies the current DEVMODE to the printer's driver (in place), or to the
// open GDI job's device context.
void CommitDevMode(const PrinterEntry& entry, win::DEVMODEW* dm) {
  // With an open job, the page is ended and the job's DC is reset with the new settings, after the
  // job is told they are changing.
  if (win::HDC dc = w3CurrentJobDc()) {
    w3JobSettingsChanging();
    win::EndPage(dc);
    if (!win::ResetDCW(dc, dm)) w3KeepWindowsError(win::GetLastError());
    return;
  }
  win::HANDLE32 printer = 0;
  if (!win::OpenPrinterW(entry.name.c_str(), &printer, nullptr)) {
    w3KeepWindowsError(win::GetLastError());
    return;
  }
  // DM_IN_BUFFER | DM_OUT_BUFFER merges the changes into the driver's settings and writes the
  // result back into the same DEVMODE.
  if (win::DocumentPropertiesW(0, printer, entry.name.c_str(), dm, dm, win::DM_IN_BUFFER | win::DM_OUT_BUFFER) !=
      win::IDOK)
    w3KeepWindowsError(win::GetLastError());
  win::ClosePrinter(printer);
}

int32_t SetPrinter(PrinterInfo& record, bool extended) {
  // Page columns are cleared before anything else, also when the printer is not found.
  w3ClearPageColumns();
  int32_t built = w3BuildPrinterList(extended);
  if (built < 0) return built;
  PrinterEntry* entry = FindEntry(record.no_of_printers, record.device);
  if (!entry) return PW_BAD_ARGUMENT;
  W3Settings& current = w3Settings();
  // With no current job the named printer gets a pair of its own (an open
  // job that is not current keeps its own); a current job's settings are
  // changed in place.
  if (!w3Page().job) {
    // The old pair is dropped, and a DEVNAMES is built from the entry's driver, spooler name and
    // port.
    w3DropSettings();
    std::vector<win::BYTE> names =
        win::rurMakeDevNamesW(w3WideFromField(entry->info.driver), entry->name, w3WideFromField(entry->info.port), 0);
    win::HGLOBAL devNames = win::rurGlobalCopy(names.data(), names.size());
    if (!devNames) return PW_NO_MEMORY;
    win::HGLOBAL devMode = 0;
    int32_t read = ReadPrinterSettings(*entry, extended, true, devMode);
    if (read == 1) {
      w3ReplaceSettings(devNames, devMode);
    } else {
      // The printer gave no settings: the user picks them in the page setup.
      current.devNames = devNames;
      // If the dialog is not confirmed or its printer cannot be synced, the setup becomes
      // provisional and the read's code (0 or a negative one) is answered.
      if (w3PageSetupDialog(0) != 1 || !w3SyncCurrentPrinter(0)) {
        w3DropSettings();
        current.setupState = W3_SETUP_PROVISIONAL;
        return read;
      }
      // The user may have picked another printer in the dialog, so the entry is found again by the
      // current device.
      entry = FindByWideName(w3CurrentDevice());
      if (!entry) return PW_PRINTER_NOT_FOUND;
    }
    // In names-only mode the caller's flags are replaced by the entry's, so ApplyRecord writes
    // only what the entry reports.
    if (w3GetValueBool("WINPRINT_NAMES_ONLY")) {
      record.orientation = entry->info.orientation;
      record.copies = entry->info.copies;
      if (extended) {
        record.duplex = entry->info.duplex;
        record.collate = entry->info.collate;
        record.color = entry->info.color;
      }
    }
  }
  entry->read = true;
  // Both paths end here: the current DEVMODE, new or the job's own, must hold a whole DEVMODEW.
  if (!current.devMode || win::GlobalSize(current.devMode) < sizeof(win::DEVMODEW)) return PW_PRINTER_NOT_FOUND;
  auto* dm = static_cast<win::DEVMODEW*>(win::GlobalLock(current.devMode));
  if (!dm) return PW_PRINTER_NOT_FOUND;
  ApplyRecord(record, *entry, *dm, extended);
  CommitDevMode(*entry, dm);
  win::GlobalUnlock(current.devMode);
  // The order is fixed: apply, commit, unlock, then mark the setup as set and tell the job.
  current.setupState = W3_SETUP_SET;
  w3JobSettingsChanged();
  return 1;
}

}  // namespace

const char* w3DocumentTitle() { return g_title; }

bool w3PrinterUpdatePending() { return g_list.update; }

// Maps a trimmed device field to the spooler's name; building the list first is part of the
// lookup.
bool w3PrinterWideName(const char* device, std::u16string& name) {
  if (w3BuildPrinterList(false) < 0) return false;
  PrinterEntry* entry = FindEntry(0, device);
  if (!entry) return false;
  name = entry->name;
  return true;
}

// Fetched once and cached; an empty cache is fetched again on each call.
std::u16string w3DefaultPrinterName() {
  if (g_list.defaultName.empty()) DefaultPrinterName(g_list.defaultName);
  return g_list.defaultName;
}

void w3TrimPrinterInfo(PrinterInfo& info, bool extended) {
  S_trim(info.device, kField - 1);
  S_trim(info.port, kField - 1);
  S_trim(info.driver, kField - 1);
  if (extended) S_trim(info.print_title, kField - 1);
}

void w3PadPrinterInfo(PrinterInfo& info, bool extended) {
  S_pad(info.device, kField);
  S_pad(info.port, kField);
  S_pad(info.driver, kField);
  if (extended) S_pad(info.print_title, kField);
}

// A pending UPDATE_PRINTERS frees the list first. A built list answers its count without asking
// the spooler again.
int32_t w3BuildPrinterList(bool extended) {
  if (g_list.update) {
    FreeList();
    g_list.update = false;
  }
  if (g_list.built) return static_cast<int32_t>(g_list.entries.size());
  // No default in CUPS: the spooler names the first printer instead.
  if (!DefaultPrinterName(g_list.defaultName)) {
    // ERROR_FILE_NOT_FOUND means there is no default printer, so the build goes on with none. Any
    // other failure answers PW_ENUM_FAILED.
    if (win::GetLastError() != win::ERROR_FILE_NOT_FOUND) return PW_ENUM_FAILED;
    g_list.defaultName.clear();  // no printers at all: an empty list
  }
  int32_t listed = Enumerate(g_list.enumerated);
  // A failed enumeration frees the list and answers its code, PW_ENUM_FAILED or PW_NO_MEMORY.
  if (listed != 1) {
    FreeList();
    return listed;
  }
  // In names-only mode, entries get only names, ports and numbers; their settings stay unread.
  bool namesOnly = w3GetValueBool("WINPRINT_NAMES_ONLY");
  // The default gets 1 at the front, and the others get 2, 3 and so on in enumeration order.
  // Enumerated A, B (default), C give B=1, A=2, C=3. With no default among them, the numbers start
  // at 2.
  int16_t next = 2;
  for (const auto& printer : g_list.enumerated) {
    PrinterEntry entry;
    entry.name = printer.name;
    entry.serverName = printer.serverName;
    w3FieldFromWide(PortOf(printer.name), entry.info.port);
    bool isDefault = SameName(printer.name, g_list.defaultName);
    entry.info.is_default = isDefault ? 1 : 0;
    if (!namesOnly) {
      win::HANDLE32 handle = 0;
      if (win::OpenPrinterW(printer.name.c_str(), &handle, nullptr)) {
        w3FieldFromWide(DriverOf(handle), entry.info.driver);
        int32_t result = 0;
        win::HGLOBAL dm = ReadDevMode(handle, printer.name, result);
        win::ClosePrinter(handle);
        if (dm) {
          FillFromBlock(entry, dm, extended);
          // Only an extended read counts, so after a basic build an extended query reads the
          // printer again.
          entry.read = extended;
          win::GlobalFree(dm);
        }
      }
    }
    if (isDefault) {
      entry.info.no_of_printers = 1;
      g_list.entries.insert(g_list.entries.begin(), std::move(entry));
    } else {
      entry.info.no_of_printers = next++;
      g_list.entries.push_back(std::move(entry));
    }
  }
  // Device names are given after the order is final, so they follow the numbers.
  MakeUniqueNames();
  g_list.built = true;
  // built is set first, so this sync does not start another build.
  w3SyncCurrentPrinter(0);
  return static_cast<int32_t>(g_list.entries.size());
}

bool w3SyncCurrentPrinter(int32_t copies) {
  W3Settings& current = w3Settings();
  if (!current.devMode) return false;
  // A missing list is built extended. The build's own sync finds built set, so the two do not call
  // each other endlessly.
  if (!g_list.built && w3BuildPrinterList(true) <= 0) return false;
  PrinterEntry* entry = FindByWideName(w3CurrentDevice());
  if (!entry || win::GlobalSize(current.devMode) < sizeof(win::DEVMODEW)) return false;
  const auto* dm = static_cast<const win::DEVMODEW*>(win::GlobalLock(current.devMode));
  if (!dm) return false;
  PrinterInfo& info = entry->info;
  // A positive dmPrintQuality (a resolution) is stored as 0; zero or a DMRES_ preset is kept.
  info.quality = dm->dmPrintQuality <= 0 ? dm->dmPrintQuality : 0;
  info.curr_orientation = dm->dmOrientation;
  // copies > 0 overrides the DEVMODE's count; 0 keeps dmCopies.
  info.curr_copies = copies > 0 ? static_cast<int16_t>(copies) : dm->dmCopies;
  info.curr_papersize = dm->dmPaperSize;
  info.curr_tray = dm->dmDefaultSource;
  // A printer without duplex reports 1, and without collate or colour reports 0. dmColor - 1 turns
  // monochrome (1) into 0 and colour (2) into 1.
  info.curr_duplex = info.duplex ? dm->dmDuplex : 1;
  info.curr_collate = info.collate ? dm->dmCollate : 0;
  info.curr_color = info.color ? static_cast<int16_t>(dm->dmColor - 1) : 0;
  entry->read = true;
  win::GlobalUnlock(current.devMode);
  return true;
}

void w3FreePrinterState() {
  FreeList();
  g_list.update = false;
  w3DropSettings();
  w3Settings().setupState = W3_SETUP_PROVISIONAL;
}

// Only a flag: the list is rebuilt by the next query that builds it.
void w3UpdatePrinters() { g_list.update = true; }

void w3ClearPrinterUpdate() { g_list.update = false; }

int32_t w3GetNoPrinters(PrinterInfo* info) {
  int32_t count = w3BuildPrinterList(true);
  // A failed build counts as no printers. The record is optional, because GET_NO_PRINTERS accepts
  // a NULL buf.
  if (count < 0) count = 0;
  if (info) info->no_of_printers = static_cast<int16_t>(count);
  return count;
}

namespace {

int32_t GetPrinterInfo(PrinterInfo& info, bool extended) {
  return WithRecord(SpoolerOpName(extended ? PW_GET_PRINTER_INFO_EX : PW_GET_PRINTER_INFO), info, extended, [&] {
    int32_t built = w3BuildPrinterList(extended);
    if (built < 0) return 0;
    int32_t count = built;
    // A number above the count is refused before any search; 0 searches by device name.
    if (info.no_of_printers > count) return int32_t{PW_BAD_ARGUMENT};
    PrinterEntry* entry = FindEntry(info.no_of_printers, info.device);
    if (!entry) return int32_t{PW_BAD_ARGUMENT};
    // Settings are read once per entry, unless the names-only mode is on.
    if (!entry->read && !w3GetValueBool("WINPRINT_NAMES_ONLY")) ReadIntoEntry(*entry, extended);
    CopyOut(*entry, info, extended);
    return int32_t{1};
  });
}

int32_t GetCurrentInfo(PrinterInfo& info, bool extended) {
  return WithRecord(SpoolerOpName(extended ? PW_GET_CURRENT_INFO_EX : PW_GET_CURRENT_INFO), info, extended, [&] {
    if (w3BuildPrinterList(extended) < 0) return int32_t{PW_ENUM_FAILED};
    PrinterEntry* entry = nullptr;
    if (w3Settings().devMode) {
      std::u16string device = w3CurrentDevice();
      // A current DEVMODE with no device name answers 0.
      if (device.empty()) return int32_t{0};
      entry = FindByWideName(device);
    }
    if (!entry) {
      entry = DefaultEntry();
      // Without current settings or a matching entry, the default printer's settings are fetched
      // and that entry is read again on each call.
      if (!entry || !w3FetchDefaultSettings()) return int32_t{PW_ENUM_FAILED};
      ReadIntoEntry(*entry, extended);
    }
    CopyOut(*entry, info, extended);
    return int32_t{1};
  });
}

int32_t TracedSetPrinter(PrinterInfo& info, bool extended) {
  return WithRecord(SpoolerOpName(extended ? PW_SET_PRINTER_EX : PW_SET_PRINTER), info, extended,
                    [&] { return SetPrinter(info, extended); });
}

}  // namespace

// The pointer is never null here: w_spooler refuses a NULL buf for record operations.
int32_t w3GetPrinterInfo(PrinterInfo* info) { return GetPrinterInfo(*info, false); }

int32_t w3GetPrinterInfoEx(PrinterInfo* info) { return GetPrinterInfo(*info, true); }

int32_t w3GetCurrentInfo(PrinterInfo* info) { return GetCurrentInfo(*info, false); }

int32_t w3GetCurrentInfoEx(PrinterInfo* info) { return GetCurrentInfo(*info, true); }

int32_t w3SetPrinter(PrinterInfo* info) { return TracedSetPrinter(*info, false); }

int32_t w3SetPrinterEx(PrinterInfo* info) { return TracedSetPrinter(*info, true); }

int32_t w3GetPrinterStatus(PrinterInfo* record) {
  PrinterInfo& info = *record;
  return WithRecord(SpoolerOpName(PW_GET_PRINTER_STATUS), info, false, [&] {
    if (w3BuildPrinterList(false) < 0) return int32_t{PW_PRINTER_NOT_FOUND};
    PrinterEntry* entry = FindEntry(0, info.device);
    win::HANDLE32 printer = 0;
    if (!entry || !win::OpenPrinterW(entry->name.c_str(), &printer, nullptr)) return int32_t{PW_PRINTER_NOT_FOUND};
    win::DWORD needed = 0;
    int32_t result = 0;
    void* buffer = nullptr;
    if (!win::GetPrinterW(printer, 2, nullptr, 0, &needed) && win::GetLastError() != win::ERROR_INSUFFICIENT_BUFFER) {
      w3KeepWindowsError(win::GetLastError());
      result = PW_SYSTEM_CALL_FAILED;
    } else if (!(buffer = M_ALLOC(needed, M_CLASS_QUERY, "printer status"))) {
      result = PW_NO_MEMORY;
    } else if (!win::GetPrinterW(printer, 2, static_cast<win::BYTE*>(buffer), needed, &needed)) {
      w3KeepWindowsError(win::GetLastError());
      result = PW_ENUM_FAILED;
    } else {
      // The answer is PRINTER_INFO_2's Status bits themselves; the failures answer negative codes
      // instead.
      result = static_cast<int32_t>(static_cast<const win::PRINTER_INFO_2W*>(buffer)->Status);
    }
    M_FREE(buffer);
    win::ClosePrinter(printer);
    return result;
  });
}

int32_t w3GetPrinterMedia(PrinterMedia* record) {
  PrinterMedia& media = *record;
  S_trim(media.device, kField - 1);
  S_trim(media.port, kField - 1);
  SpoolTrace("GET_PRINTER_MEDIA passed device: <%s>\n port: <%s>\n", media.device, media.port);
  int32_t result = [&] {
    if (w3BuildPrinterList(false) < 0) return int32_t{PW_PRINTER_NOT_FOUND};
    PrinterEntry* entry = FindEntry(0, media.device);
    if (!entry) return int32_t{PW_PRINTER_NOT_FOUND};
    std::u16string port = w3WideFromField(media.port);
    // With a NULL output buffer, DC_BINS and DC_PAPERS give counts, used to size a single query
    // buffer.
    int sources = win::DeviceCapabilitiesW(entry->name.c_str(), port.c_str(), win::DC_BINS, nullptr, nullptr);
    int papers = win::DeviceCapabilitiesW(entry->name.c_str(), port.c_str(), win::DC_PAPERS, nullptr, nullptr);
    if (sources < 0 || papers < 0) return int32_t{PW_PRINTER_NOT_FOUND};
    // Bins come first, then one spare WORD, then the paper codes and one more. With 3 bins and 5
    // papers that is 10 WORDs, and the paper codes start at query + 4.
    size_t bytes = (static_cast<size_t>(sources) + static_cast<size_t>(papers) + 2) * sizeof(win::WORD);
    auto* query = static_cast<win::WORD*>(M_ALLOC(bytes, M_CLASS_QUERY, "printer media"));
    if (!query) return int32_t{PW_NO_MEMORY};
    win::WORD* paperCodes = query + sources + 1;
    int32_t status = 1;
    if (win::DeviceCapabilitiesW(entry->name.c_str(), port.c_str(), win::DC_BINS,
                                 reinterpret_cast<win::LPWSTR>(query), nullptr) < 0 ||
        win::DeviceCapabilitiesW(entry->name.c_str(), port.c_str(), win::DC_PAPERS,
                                 reinterpret_cast<win::LPWSTR>(paperCodes), nullptr) < 0) {
      status = PW_PRINTER_NOT_FOUND;
    } else {
      // The counts are the full ones, but only the first 13 bins and 41 paper codes are copied
      // into the record; unused slots stay 0.
      media.source_count = static_cast<int16_t>(sources);
      media.paper_count = static_cast<int16_t>(papers);
      memset(media.papers, 0, sizeof media.papers);
      memset(media.sources, 0, sizeof media.sources);
      for (int i = 0; i < sources && i < 13; ++i) media.sources[i] = query[i];
      for (int i = 0; i < papers && i < 41; ++i) media.papers[i] = paperCodes[i];
    }
    M_FREE(query);
    return status;
  }();
  SpoolTrace("GET_PRINTER_MEDIA returning device: <%s>\n port: <%s>\n call_result: %d\n", media.device, media.port,
             result);
  // Padded back, as WithRecord does for PrinterInfo, so the caller gets fixed-width fields.
  S_pad(media.device, kField);
  S_pad(media.port, kField);
  return result;
}
