// Printers and printer settings: the list of installed printers (default
// first as number 1), the current settings as a wide DEVNAMES and DEVMODE,
// and the record operations on them.
#include "printwell/ui/win/win3printers.h"
#include "printwell/ui/win/win3print.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/dialogs/printdialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/spooler/printerkeys.h"
#include "platform/spooler/printersettings.h"
#include "platform/spooler/winspool.h"
#include "platform/winerror.h"
#include "printwell/printwell.h"
#include "printwell/stdlib/strfcns.h"
#include "printwell/ui/win/win3callbacks.h"
#include "printwell/ui/win/win3ops.h"
#include "printwell/ui/win/win3util.h"
#include "printwell/printerinfo.h"

namespace {

using namespace win;

constexpr int kTextWidth = 79;
constexpr size_t kBasicSize = PRINTER_INFO_BASIC_SIZE;
constexpr size_t kExtendedSize = PRINTER_INFO_EXTENDED_SIZE;
constexpr UINT kWideSettings = 65002;  // A_COBOLCharSet: the blob carries the wide structures

struct ListEntry {
  std::u16string name;
  PrinterInfo info{};
  bool settingsRead = false;
};

struct PrinterState {
  bool listBuilt = false;
  bool updatePending = false;
  std::vector<ListEntry> list;
  std::u16string defaultName;
  std::vector<BYTE> devNames;  // current settings; both empty when none
  std::vector<BYTE> devMode;
  int setupState = 1;
  char documentTitle[80] = {};
  uint32_t keptError = 0;
};

// Process-wide, unguarded: the host serialises every w_spooler call.
PrinterState g;

bool Synchronise(int32_t dialogCopies);

bool WideSettings() { return static_cast<UINT>(A_COBOLCharSet) == kWideSettings; }

// The code page of the host's texts. The wide-settings value names no code
// page of its own; its texts are taken as UTF-8.
UINT CodePage() {
  if (A_COBOLCharSet == 0) return CP_ACP;
  return WideSettings() ? CP_UTF8 : static_cast<UINT>(A_COBOLCharSet);
}

std::string Narrow(std::u16string_view text) {
  if (text.empty()) return {};
  int n = w3ToNarrow(CodePage(), 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) w3ToNarrow(CodePage(), 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::u16string Wide(std::string_view text) {
  if (text.empty()) return {};
  int n = w3ToWide(CodePage(), 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(n > 0 ? n : 0, u'\0');
  if (n > 0) w3ToWide(CodePage(), 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

void SetField(char* field, std::string_view text) {
  size_t n = std::min<size_t>(text.size(), kTextWidth);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, 80 - n);
}

std::string_view FieldText(const char* field) { return std::string_view(field, strnlen(field, 80)); }

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  auto lower = [](char16_t c) { return c < 0x80 ? static_cast<char16_t>(std::tolower(c)) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// The text fields of a record: trimmed on the way in, blank-padded out.
void TrimRecord(PrinterInfo* record, bool extended) {
  for (char* field : {record->device, record->port, record->driver}) S_trim(field, kTextWidth);
  if (extended) S_trim(record->print_title, kTextWidth);
}
void PadRecord(PrinterInfo* record, bool extended) {
  for (char* field : {record->device, record->port, record->driver}) S_pad(field, 80);
  if (extended) S_pad(record->print_title, 80);
}

// "passed" before an operation reads the record, "returning" with its result.
void TraceRecord(int32_t op, const PrinterInfo* r, bool extended, const int32_t* result) {
  SpoolTrace("Printer info for opcode %s %s", SpoolerOpName(op), result ? "returning" : "passed");
  SpoolTrace(" device: <%.80s>\n port: <%.80s>\n driver: <%.80s>\n drv_version: %d\n no_of_printers: %d\n"
             " is_default: %d\n copies: %d\n orientation: %d\n quality: %d\n curr_orientation: %d\n"
             " curr_copies: %d\n duplex: %d\n collate: %d\n color: %d\n curr_duplex: %d\n curr_collate: %d\n"
             " curr_papersize: %d\n curr_tray: %d\n curr_color: %d\n",
             r->device, r->port, r->driver, r->drv_version, r->no_of_printers, r->is_default, r->copies,
             r->orientation, r->quality, r->curr_orientation, r->curr_copies, extended ? r->duplex : 0,
             extended ? r->collate : 0, extended ? r->color : 0, extended ? r->curr_duplex : 0,
             extended ? r->curr_collate : 0, extended ? r->curr_papersize : 0, extended ? r->curr_tray : 0,
             extended ? r->curr_color : 0);
  if (extended) SpoolTrace(" print_title: <%.80s>\n", r->print_title);
  if (result) SpoolTrace(" call_result: %d\n", *result);
}

std::u16string PortOf(std::u16string_view printer) {
  std::vector<PrinterKeyValue> values;
  if (!rurReadDsSpoolerKey(printer, values)) return {};
  for (const auto& value : values) {
    if (!EqualNoCase(value.name, u"portName")) continue;
    if (value.type != PrinterKeyValue::kString && value.type != PrinterKeyValue::kMultiString) return {};
    std::u16string_view text = value.data;
    return std::u16string(text.substr(0, text.find(u'\0')));
  }
  return {};
}

// The driver name of an open printer; the spooler's own driver name when it
// cannot be read.
std::string DriverOf(HANDLE32 printer) {
  DWORD needed = 0;
  GetPrinterDriverW(printer, nullptr, 1, nullptr, 0, &needed);
  if (GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed) {
    std::vector<BYTE> block(needed);
    if (GetPrinterDriverW(printer, nullptr, 1, block.data(), needed, &needed)) {
      auto* info = reinterpret_cast<DRIVER_INFO_1W*>(block.data());
      if (info->pName) return Narrow(info->pName);
    }
  }
  return Narrow(kSpoolerDriverName);
}

// The printer's settings: its DEVMODE with the driver's defaults.
bool DocumentProperties(HANDLE32 printer, std::vector<BYTE>& devMode) {
  LONG size = DocumentPropertiesW(0, printer, nullptr, nullptr, nullptr, 0);
  if (size <= 0) return false;
  devMode.assign(std::max<size_t>(static_cast<size_t>(size), sizeof(DEVMODEW)), 0);
  return DocumentPropertiesW(0, printer, nullptr, reinterpret_cast<DEVMODEW*>(devMode.data()), nullptr,
                             DM_OUT_BUFFER) == IDOK;
}

void FillFromDevMode(ListEntry& entry, const DEVMODEW& dm) {
  PrinterInfo& info = entry.info;
  auto capability = [&](WORD what) {
    return DeviceCapabilitiesW(entry.name.c_str(), u"", what, nullptr, nullptr);
  };
  info.copies = 0;
  info.orientation = 0;
  if (dm.dmFields & DM_COPIES) {
    info.curr_copies = dm.dmCopies;
    info.copies = static_cast<int16_t>(capability(DC_COPIES));
  }
  if (info.copies <= 0) info.copies = 1;
  if (dm.dmFields & DM_ORIENTATION) {
    info.orientation = 1;
    info.curr_orientation = dm.dmOrientation;
  }
  info.drv_version = dm.dmDriverVersion;
  info.duplex = info.collate = info.color = 0;
  if (dm.dmFields & DM_DUPLEX) {
    info.curr_duplex = dm.dmDuplex;
    info.duplex = static_cast<int16_t>(std::max(0, capability(DC_DUPLEX)));
  }
  if (dm.dmFields & DM_COLLATE) {
    info.collate = static_cast<int16_t>(std::max(0, capability(DC_COLLATE)));
    if (info.collate == 1) info.curr_collate = dm.dmCollate;
  }
  if (dm.dmFields & DM_COLOR) {
    info.curr_color = static_cast<int16_t>(std::max(0, capability(DC_COLORDEVICE) - 1));
    if (dm.dmColor == DMCOLOR_COLOR) info.color = info.curr_color = 1;
  }
  info.curr_papersize = dm.dmPaperSize;
  info.curr_tray = dm.dmDefaultSource;
}

// Reads an entry's settings: 1 with the DEVMODE, or 0, -4 or -9.
int32_t ReadPrinterSettings(ListEntry& entry, bool fromSetPrinter, std::vector<BYTE>& devMode) {
  if (w3GetValueBool("WINPRINT_NAMES_ONLY") && !fromSetPrinter) return 0;
  HANDLE32 printer = 0;
  if (!OpenPrinterW(entry.name.c_str(), &printer, nullptr)) {
    w3KeepWindowsError(GetLastError());
    f_errno = 1;
    return 0;
  }
  DWORD needed = 0;
  GetPrinterW(printer, 2, nullptr, 0, &needed);
  std::vector<BYTE> level2(needed);
  if (!needed || !GetPrinterW(printer, 2, level2.data(), needed, &needed)) {
    w3KeepWindowsError(GetLastError());
    f_errno = 1;
    ClosePrinter(printer);
    return 0;
  }
  DWORD status = reinterpret_cast<PRINTER_INFO_2W*>(level2.data())->Status;
  if (status & (PRINTER_STATUS_ERROR | PRINTER_STATUS_NOT_AVAILABLE | PRINTER_STATUS_SERVER_UNKNOWN)) {
    ClosePrinter(printer);
    return 0;
  }
  if (w3GetValueBool("ECN_QA043")) {
    SetField(entry.info.driver, DriverOf(printer));
    SpoolTrace("create_devmode_struct setting driver: <%s>\n", entry.info.driver);
  }
  bool ok = DocumentProperties(printer, devMode);
  if (!ok) w3KeepWindowsError(GetLastError());
  ClosePrinter(printer);
  if (!ok) return -9;
  FillFromDevMode(entry, *reinterpret_cast<const DEVMODEW*>(devMode.data()));
  return 1;
}

// The device names of the list: a name that fills the field ends in "~n"
// from 10 upward until it is unique.
void NameDevice(ListEntry& entry) {
  std::string name = Narrow(entry.name);
  if (name.size() < kTextWidth) {
    SetField(entry.info.device, name);
    return;
  }
  std::string candidate;
  for (int n = 10; n <= 500; ++n) {
    std::string suffix = "~" + std::to_string(n);
    candidate = name.substr(0, kTextWidth - suffix.size()) + suffix;
    bool taken = std::any_of(g.list.begin(), g.list.end(),
                             [&](const ListEntry& other) { return FieldText(other.info.device) == candidate; });
    if (!taken) break;
  }
  SetField(entry.info.device, candidate);
}

// Builds the list when needed: 1, or 0 / -4 / -8 when it cannot be built.
int32_t EnsurePrinterList() {
  if (g.listBuilt && !g.updatePending) return 1;
  g.list.clear();
  g.listBuilt = false;
  g.updatePending = false;
  WCHAR name[1024] = {};
  DWORD size = 1024;
  if (!GetDefaultPrinterW(name, &size)) return 0;
  g.defaultName = name;

  DWORD needed = 0, count = 0;
  DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  if (!EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &count) && GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return -8;
  std::vector<BYTE> buffer(needed);
  count = 0;
  if (needed && !EnumPrintersW(flags, nullptr, 4, buffer.data(), needed, &needed, &count)) return -8;

  // Walked by the structure's own size.
  const auto* records = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
  bool namesOnly = w3GetValueBool("WINPRINT_NAMES_ONLY");
  int16_t number = 1;
  for (DWORD i = 0; i < count; ++i) {
    ListEntry entry;
    entry.name = records[i].pPrinterName ? records[i].pPrinterName : u"";
    SetField(entry.info.port, Narrow(PortOf(entry.name)));
    entry.info.is_default = EqualNoCase(entry.name, g.defaultName) ? 1 : 0;
    NameDevice(entry);
    HANDLE32 printer = 0;
    if (!namesOnly && OpenPrinterW(entry.name.c_str(), &printer, nullptr)) {
      SetField(entry.info.driver, DriverOf(printer));
      std::vector<BYTE> devMode;
      bool ok = DocumentProperties(printer, devMode);
      ClosePrinter(printer);
      if (ok) {
        FillFromDevMode(entry, *reinterpret_cast<const DEVMODEW*>(devMode.data()));
        entry.settingsRead = true;
      }
    }
    if (entry.info.is_default) {
      entry.info.no_of_printers = 1;
      g.list.insert(g.list.begin(), std::move(entry));
    } else {
      entry.info.no_of_printers = ++number;
      g.list.push_back(std::move(entry));
    }
  }
  g.listBuilt = true;
  Synchronise(0);
  return 1;
}

ListEntry* FindByDevice(std::string_view device) {
  for (auto& entry : g.list) {
    std::string_view listed = FieldText(entry.info.device);
    if (listed.size() == device.size() && strncasecmp(listed.data(), device.data(), device.size()) == 0)
      return &entry;
  }
  return nullptr;
}

// By number (> 0) or, with 0, by device name.
ListEntry* Lookup(const PrinterInfo* record) {
  int16_t number = record->no_of_printers;
  if (number > 0) {
    for (auto& entry : g.list)
      if (entry.info.no_of_printers == number) return &entry;
    return nullptr;
  }
  return number == 0 ? FindByDevice(FieldText(record->device)) : nullptr;
}

// The printer named by the current settings.
std::u16string CurrentDevice() {
  DevNamesText names;
  if (!g.devNames.empty() && rurReadDevNamesW(g.devNames, names) && !names.device.empty()) return names.device;
  if (g.devMode.size() >= sizeof(DEVMODEW))
    return rurFieldText(reinterpret_cast<const DEVMODEW*>(g.devMode.data())->dmDeviceName, CCHDEVICENAME);
  return {};
}

ListEntry* FindByName(std::u16string_view name) {
  for (auto& entry : g.list)
    if (EqualNoCase(entry.name, name)) return &entry;
  return nullptr;
}

// The default printer's default settings, without a dialog.
bool FetchDefaultSettings() {
  PrinterSettings settings;
  if (!rurGetPrinterSettings(u"", settings)) return false;
  g.devNames = std::move(settings.devNames);
  g.devMode.assign(sizeof(DEVMODEW), 0);
  std::memcpy(g.devMode.data(), &settings.devMode, sizeof(DEVMODEW));
  return true;
}

bool EnsureCurrentSettings() { return !g.devMode.empty() || FetchDefaultSettings(); }

int32_t GetPrinterInfo(PrinterInfo* record, bool extended) {
  TrimRecord(record, extended);
  int32_t result = EnsurePrinterList() == 1 ? 1 : 0;
  if (result == 1) {
    ListEntry* entry = Lookup(record);
    if (!entry) {
      result = -1;
    } else {
      if (!entry->settingsRead && !w3GetValueBool("WINPRINT_NAMES_ONLY")) {
        std::vector<BYTE> devMode;
        if (ReadPrinterSettings(*entry, false, devMode) == 1) entry->settingsRead = true;
      }
      std::memcpy(record, &entry->info, extended ? kExtendedSize : kBasicSize);
    }
  }
  PadRecord(record, extended);
  return result;
}

int32_t GetCurrentInfo(PrinterInfo* record, bool extended) {
  if (EnsurePrinterList() != 1) return -8;
  ListEntry* entry = g.devMode.empty() ? nullptr : FindByName(CurrentDevice());
  if (!entry) {
    if (g.list.empty() || !g.list.front().info.is_default || !FetchDefaultSettings()) return -8;
    entry = &g.list.front();
    std::vector<BYTE> devMode;
    if (ReadPrinterSettings(*entry, false, devMode) == 1) entry->settingsRead = true;
  }
  std::memcpy(record, &entry->info, extended ? kExtendedSize : kBasicSize);
  PadRecord(record, extended);
  return 1;
}

int32_t SetPrinter(PrinterInfo* record, bool extended) {
  TrimRecord(record, extended);
  int32_t built = EnsurePrinterList();
  ListEntry* entry = built == 1 ? Lookup(record) : nullptr;
  if (!entry) {
    PadRecord(record, extended);
    return -1;
  }
  std::vector<BYTE> devMode;
  int32_t read = ReadPrinterSettings(*entry, true, devMode);
  if (read != 1) {
    // No page-setup dialog to fall back to here.
    g.setupState = 1;
    PadRecord(record, extended);
    return read;
  }
  auto* dm = reinterpret_cast<DEVMODEW*>(devMode.data());
  PrinterInfo& info = *record;
  if (w3GetValueBool("WINPRINT_NAMES_ONLY")) {
    info.orientation = entry->info.orientation;
    info.copies = entry->info.copies;
    if (extended) {
      info.duplex = entry->info.duplex;
      info.collate = entry->info.collate;
      info.color = entry->info.color;
    }
  }
  if (info.orientation) dm->dmOrientation = info.curr_orientation; else info.curr_orientation = dm->dmOrientation;
  if (info.copies < 2) info.curr_copies = dm->dmCopies; else dm->dmCopies = info.curr_copies;
  if (info.quality < 0) dm->dmPrintQuality = info.quality; else info.quality = dm->dmPrintQuality;
  if (extended) {
    if (info.duplex) dm->dmDuplex = info.curr_duplex; else info.curr_duplex = dm->dmDuplex;
    if (info.collate) dm->dmCollate = info.curr_collate; else info.curr_collate = dm->dmCollate;
    if (info.color) dm->dmColor = static_cast<SHORT>(info.curr_color + 1);
    info.curr_color = static_cast<int16_t>(dm->dmColor - 1);
    if (info.curr_papersize) dm->dmPaperSize = info.curr_papersize; else info.curr_papersize = dm->dmPaperSize;
    if (info.curr_tray) dm->dmDefaultSource = info.curr_tray; else info.curr_tray = dm->dmDefaultSource;
    SetField(g.documentTitle, FieldText(info.print_title));
  }
  // The driver checks and completes the settings.
  HANDLE32 printer = 0;
  if (OpenPrinterW(entry->name.c_str(), &printer, nullptr)) {
    DocumentPropertiesW(0, printer, nullptr, dm, dm, DM_IN_BUFFER | DM_OUT_BUFFER);
    ClosePrinter(printer);
  }
  entry->info.curr_orientation = dm->dmOrientation;
  entry->info.curr_copies = dm->dmCopies;
  entry->info.quality = dm->dmPrintQuality <= 0 ? dm->dmPrintQuality : 0;
  if (extended) {
    entry->info.curr_duplex = dm->dmDuplex;
    entry->info.curr_collate = dm->dmCollate;
    entry->info.curr_color = static_cast<int16_t>(dm->dmColor - 1);
    entry->info.curr_papersize = dm->dmPaperSize;
    entry->info.curr_tray = dm->dmDefaultSource;
  }
  entry->settingsRead = true;
  g.devNames = rurMakeDevNamesW(Wide(FieldText(entry->info.driver)), entry->name, Wide(FieldText(entry->info.port)), 0);
  g.devMode = std::move(devMode);
  g.setupState = 2;
  PadRecord(record, extended);
  return 1;
}

int32_t GetPrinterStatus(PrinterInfo* record) {
  TrimRecord(record, false);
  int32_t result;
  ListEntry* entry = EnsurePrinterList() == 1 ? FindByDevice(FieldText(record->device)) : nullptr;
  HANDLE32 printer = 0;
  if (!entry || !OpenPrinterW(entry->name.c_str(), &printer, nullptr)) {
    result = -9;
  } else {
    DWORD needed = 0;
    if (!GetPrinterW(printer, 2, nullptr, 0, &needed) && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      w3KeepWindowsError(GetLastError());
      result = -11;
    } else {
      std::vector<BYTE> block(needed);
      result = needed && GetPrinterW(printer, 2, block.data(), needed, &needed)
                   ? static_cast<int32_t>(reinterpret_cast<PRINTER_INFO_2W*>(block.data())->Status)
                   : -8;
    }
    ClosePrinter(printer);
  }
  PadRecord(record, false);
  return result;
}


int32_t GetPrinterMedia(PrinterMedia* media) {
  S_trim(media->device, kTextWidth);
  S_trim(media->port, kTextWidth);
  SpoolTrace("GET_PRINTER_MEDIA passed device: <%s>\n port: <%s>\n", media->device, media->port);
  int32_t result = -9;
  ListEntry* entry = EnsurePrinterList() == 1 ? FindByDevice(FieldText(media->device)) : nullptr;
  if (entry) {
    std::u16string port = Wide(FieldText(media->port));
    int bins = DeviceCapabilitiesW(entry->name.c_str(), port.c_str(), DC_BINS, nullptr, nullptr);
    int papers = DeviceCapabilitiesW(entry->name.c_str(), port.c_str(), DC_PAPERS, nullptr, nullptr);
    if (bins >= 0 && papers >= 0) {
      std::vector<WORD> binCodes(static_cast<size_t>(bins) + 1), paperCodes(static_cast<size_t>(papers) + 1);
      DeviceCapabilitiesW(entry->name.c_str(), port.c_str(), DC_BINS, reinterpret_cast<LPWSTR>(binCodes.data()),
                          nullptr);
      DeviceCapabilitiesW(entry->name.c_str(), port.c_str(), DC_PAPERS, reinterpret_cast<LPWSTR>(paperCodes.data()),
                          nullptr);
      media->binCount = static_cast<int16_t>(bins);
      media->paperCount = static_cast<int16_t>(papers);
      std::memset(media->papers, 0, sizeof(media->papers));
      std::memset(media->bins, 0, sizeof(media->bins));
      std::copy_n(binCodes.begin(), std::min(bins, 13), media->bins);
      std::copy_n(paperCodes.begin(), std::min(papers, 41), media->papers);
      result = 1;
    }
  }
  SpoolTrace("GET_PRINTER_MEDIA returning device: <%s>\n port: <%s>\n call_result: %d\n", media->device, media->port,
             result);
  S_pad(media->device, 80);
  S_pad(media->port, 80);
  return result;
}

// The settings blob: "WPRT", int16 n1, printer names, int16 n2, device mode.
// Without the wide code page the names are an 8-bit DEVNAMES and the device
// mode a DEVMODEA, in the host's code page.
std::vector<BYTE> NamesPart() {
  if (WideSettings()) return g.devNames;
  DevNamesText names;
  rurReadDevNamesW(g.devNames, names);
  std::string driver = Narrow(names.driver), device = Narrow(names.device), output = Narrow(names.output);
  std::vector<BYTE> part(8);
  auto put16 = [&](size_t at, size_t v) { part[at] = v & 0xFF; part[at + 1] = (v >> 8) & 0xFF; };
  put16(0, 8);
  put16(2, 8 + driver.size() + 1);
  put16(4, 8 + driver.size() + 1 + device.size() + 1);
  put16(6, names.isDefault);
  for (const std::string* text : {&driver, &device, &output}) {
    part.insert(part.end(), text->begin(), text->end());
    part.push_back(0);
  }
  return part;
}

std::vector<BYTE> ModePart() {
  if (WideSettings()) return g.devMode;
  std::vector<BYTE> part(sizeof(DEVMODEA), 0);
  rurDevModeWToA(*reinterpret_cast<const DEVMODEW*>(g.devMode.data()), *reinterpret_cast<DEVMODEA*>(part.data()));
  return part;
}

int32_t GetSettings(BYTE* buf, int32_t capacity, bool sizeOnly) {
  if (!EnsureCurrentSettings()) return 0;
  std::vector<BYTE> names = NamesPart(), mode = ModePart();
  int32_t size = static_cast<int32_t>(8 + names.size() + mode.size());
  if (sizeOnly) return size;
  if (capacity < size) return -3;
  std::memcpy(buf, "WPRT", 4);
  buf[4] = names.size() & 0xFF;
  buf[5] = (names.size() >> 8) & 0xFF;
  std::memcpy(buf + 6, names.data(), names.size());
  buf[6 + names.size()] = mode.size() & 0xFF;
  buf[7 + names.size()] = (mode.size() >> 8) & 0xFF;
  std::memcpy(buf + 8 + names.size(), mode.data(), mode.size());
  SpoolTrace("GET_SETTINGS returning WPRT %d, %d, %d\n", static_cast<int>(names.size()), static_cast<int>(mode.size()),
             size);
  return size;
}

// An 8-bit DEVNAMES part: every offset inside the part and every text ending
// inside it.
bool ReadNarrowNames(std::span<const BYTE> part, DevNamesText& names) {
  if (part.size() < 8) return false;
  auto at = [&](size_t i) { return static_cast<size_t>(part[i] | (part[i + 1] << 8)); };
  auto text = [&](size_t offset, std::u16string& out) {
    if (offset < 8 || offset >= part.size()) return false;
    const BYTE* end = static_cast<const BYTE*>(std::memchr(part.data() + offset, 0, part.size() - offset));
    if (!end) return false;
    out = Wide(std::string_view(reinterpret_cast<const char*>(part.data() + offset), end - (part.data() + offset)));
    return true;
  };
  names.isDefault = static_cast<WORD>(at(6));
  return text(at(0), names.driver) && text(at(2), names.device) && text(at(4), names.output);
}

int32_t SetSettings(const BYTE* buf, int32_t length) {
  if (!buf || length < 8 || strncasecmp(reinterpret_cast<const char*>(buf), "WPRT", 4) != 0) return -1;
  int16_t n1 = static_cast<int16_t>(buf[4] | (buf[5] << 8));
  if (n1 < 0 || 8 + n1 > length) return -1;
  int16_t n2 = static_cast<int16_t>(buf[6 + n1] | (buf[7 + n1] << 8));
  if (n2 < 0 || 8 + n1 + n2 > length) return -1;
  std::span<const BYTE> names(buf + 6, n1), mode(buf + 8 + n1, n2);

  std::vector<BYTE> devNames, devMode;
  if (WideSettings()) {
    DevNamesText text;
    if (!rurReadDevNamesW(names, text) || !rurCheckDevModeW(mode)) return -1;
    devNames.assign(names.begin(), names.end());
    devMode.assign(mode.begin(), mode.end());
    if (devMode.size() < sizeof(DEVMODEW)) devMode.resize(sizeof(DEVMODEW), 0);
  } else {
    DevNamesText text;
    if (!ReadNarrowNames(names, text) || mode.size() < sizeof(DEVMODEA)) return -1;
    DEVMODEA narrow;
    std::memcpy(&narrow, mode.data(), sizeof(narrow));
    if (narrow.dmSize < offsetof(DEVMODEA, dmFields) + sizeof(DWORD) ||
        static_cast<size_t>(narrow.dmDriverExtra) + sizeof(DEVMODEA) > mode.size())
      return -1;
    devMode.assign(sizeof(DEVMODEW), 0);
    rurDevModeAToW(narrow, *reinterpret_cast<DEVMODEW*>(devMode.data()));
    devNames = rurMakeDevNamesW(text.driver, text.device, text.output, text.isDefault);
  }
  g.devNames = std::move(devNames);
  g.devMode = std::move(devMode);
  g.setupState = 2;
  SpoolTrace("SET_SETTINGS was passed WPRT %d, %d\n", n1, n2);
  return 1;
}

// A measuring DC from the current settings (fetched silently when there are
// none); 0 with f_errno 1 when none can be made. The caller deletes it.
HDC MeasuringDC() {
  HDC dc = 0;
  if (EnsureCurrentSettings())
    dc = CreateDCW(nullptr, CurrentDevice().c_str(), nullptr, reinterpret_cast<const DEVMODEW*>(g.devMode.data()));
  if (!dc) f_errno = 1;
  return dc;
}

// "1" when the device can transfer bitmaps, else "0".
int32_t GetCapabilities(char* out) {
  uint32_t job = w_hZelSpoolerDC;
  HDC dc = job ? job : MeasuringDC();
  if (!dc) return 0;
  bool bitblt = (GetDeviceCaps(dc, RASTERCAPS) & RC_BITBLT) != 0;
  if (!job) DeleteDC(dc);
  out[0] = bitblt ? '1' : '0';
  SpoolTrace("GET_CAPABILITIES returning %d\n", bitblt ? 1 : 0);
  return 1;
}

// Brings the current printer's entry up to date from the current settings;
// copies from a dialog win over the settings' own when positive. False when
// the printer is not in the list.
bool Synchronise(int32_t dialogCopies) {
  if (g.devMode.empty()) return true;
  ListEntry* entry = FindByName(CurrentDevice());
  if (!entry) return false;
  const auto* dm = reinterpret_cast<const DEVMODEW*>(g.devMode.data());
  PrinterInfo& info = entry->info;
  info.quality = dm->dmPrintQuality <= 0 ? dm->dmPrintQuality : 0;
  info.curr_orientation = dm->dmOrientation;
  info.curr_copies = static_cast<int16_t>(dialogCopies > 0 ? dialogCopies : dm->dmCopies);
  info.curr_papersize = dm->dmPaperSize;
  info.curr_tray = dm->dmDefaultSource;
  info.curr_duplex = info.duplex ? dm->dmDuplex : 1;
  info.curr_collate = info.collate ? dm->dmCollate : 0;
  info.curr_color = static_cast<int16_t>(info.color ? dm->dmColor - 1 : 0);
  entry->settingsRead = true;
  return true;
}

// The printer dialogs. The setup record: uint32 flags (SETUP_EX), uint32
// owner window.
int32_t Setup(int32_t op, const BYTE* record) {
  DWORD flags = 0;
  HANDLE32 owner = 0;
  if (record) {
    std::memcpy(&flags, record, 4);
    std::memcpy(&owner, record + 4, 4);
  }
  g.updatePending = false;
  bool printDialog = op != PW_SETUP_OLD;
  if (op == PW_SETUP_EX) SpoolTrace("call_setup_ex(%u, %u)\n", flags, owner);
  if (op == PW_SETUP_OLD) SpoolTrace("call_setup_16 not traced\n");
  if (printDialog && owner == 0) return -14;

  PrintDialogRequest request;
  request.kind = printDialog ? PrintDialogKind::kPrint : PrintDialogKind::kPrintSetup;
  request.owner = owner;
  request.flags = op == PW_SETUP_EX ? flags : 0;
  request.device = CurrentDevice();
  request.devMode = g.devMode.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(g.devMode.data());
  PrintDialogAnswer answer;
  PrintDialogResult result = rurShowPrintDialog(request, answer);
  if (result != PrintDialogResult::kConfirmed) {
    g.setupState = 1;
    return result == PrintDialogResult::kCancelled ? -2 : 0;
  }
  rurCopyToField(answer.device, answer.devMode.dmDeviceName, CCHDEVICENAME);
  g.devNames = rurMakeDevNamesW(kSpoolerDriverName, answer.device, PortOf(answer.device),
                                EqualNoCase(answer.device, g.defaultName) ? 1 : 0);
  g.devMode.assign(sizeof(DEVMODEW), 0);
  std::memcpy(g.devMode.data(), &answer.devMode, sizeof(DEVMODEW));
  int32_t copies = op == PW_SETUP ? 0 : answer.copies;
  bool found = EnsurePrinterList() == 1 && Synchronise(copies);
  g.setupState = found ? 0 : 1;
  return found ? 1 : -9;
}

}  // namespace

void w3KeepWindowsError(uint32_t error) { g.keptError = error; }
int32_t w3KeptWindowsError() { return static_cast<int32_t>(g.keptError); }
void w3UpdatePrinters() { g.updatePending = true; }

namespace {

bool IsExtended(int32_t op) {
  return op == PW_GET_PRINTER_INFO_EX || op == PW_GET_CURRENT_INFO_EX || op == PW_SET_PRINTER_EX;
}

int32_t RecordOp(int32_t op, PrinterInfo* record) {
  bool extended = IsExtended(op);
  switch (op) {
    case PW_GET_PRINTER_INFO:
    case PW_GET_PRINTER_INFO_EX:
      return GetPrinterInfo(record, extended);
    case PW_GET_CURRENT_INFO:
    case PW_GET_CURRENT_INFO_EX:
      return GetCurrentInfo(record, extended);
    case PW_SET_PRINTER:
    case PW_SET_PRINTER_EX:
      return SetPrinter(record, extended);
    default:
      return GetPrinterStatus(record);
  }
}

}  // namespace

int32_t w3PrinterOp(int32_t op, void* buf, int32_t type, bool& handled) {
  handled = true;
  auto* record = static_cast<PrinterInfo*>(buf);
  switch (op) {
    case PW_GET_NO_PRINTERS: {
      int32_t built = EnsurePrinterList();
      int32_t count = built == 1 ? static_cast<int32_t>(g.list.size()) : 0;
      if (record) record->no_of_printers = static_cast<int16_t>(count);
      return count;
    }
    case PW_GET_PRINTER_INFO:
    case PW_GET_PRINTER_INFO_EX:
    case PW_GET_CURRENT_INFO:
    case PW_GET_CURRENT_INFO_EX:
    case PW_SET_PRINTER:
    case PW_SET_PRINTER_EX:
    case PW_GET_PRINTER_STATUS: {
      TraceRecord(op, record, IsExtended(op), nullptr);
      int32_t result = RecordOp(op, record);
      TraceRecord(op, record, IsExtended(op), &result);
      return result;
    }
    case PW_GET_PRINTER_MEDIA:
      return GetPrinterMedia(static_cast<PrinterMedia*>(buf));
    case PW_SETUP:
    case PW_SETUP_OLD:
    case PW_SETUP_USE_MARGINS:
    case PW_SETUP_EX:
      return Setup(op, static_cast<const BYTE*>(buf));
    case PW_GET_CAPABILITIES:
      return GetCapabilities(static_cast<char*>(buf));
    case PW_GET_SETTINGS_SIZE:
      return GetSettings(nullptr, 0, true);
    case PW_GET_SETTINGS:
      return GetSettings(static_cast<BYTE*>(buf), type, false);
    case PW_SET_SETTINGS:
      return SetSettings(static_cast<const BYTE*>(buf), type);
    default:
      handled = false;
      return 0;
  }
}
