/*
 * Implements the per-worker print object. It has a spooler call wrapper that tracks the job number
 * and last error, and a printer list built from the platform spooler. build_printer_list_32 finds
 * the default name, enumerates level-4 records, makes one entry per record with port and settings,
 * and then gives every entry a unique short device name. FindPrinterByShortName searches that list
 * afterwards. Fixed text fields are filled through CopyText, so each holds a NUL-terminated,
 * zero-padded text.
 */
#include "print/cobol-print.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/codepage.h"
#include "platform/spooler/devicenames.h"
#include "platform/spooler/printerkeys.h"
#include "platform/spooler/winspool.h"
#include "platform/winerror.h"
#include "util/log.h"

namespace {

constexpr size_t kTextField = 80;  // the record's text fields, NUL included

void CopyText(char* field, size_t capacity, std::string_view text) {
  // capacity must be at least 1, and longer text is cut: with capacity 80, a 100-byte text keeps
  // 79 bytes and bytes 79 to 79 are zeroed.
  size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, capacity - n);
}

std::string_view FieldText(const char* field, size_t capacity) {
  // Stops at the first NUL or at capacity, so a field without a NUL is still bounded.
  return std::string_view(field, strnlen(field, capacity));
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           // Only units below 0x80 are folded; all other units must match exactly.
           return (x < 0x80 ? std::tolower(x) : x) == (y < 0x80 ? std::tolower(y) : y);
         });
}

const win::PrinterKeyValue* FindValue(const std::vector<win::PrinterKeyValue>& values, std::u16string_view name) {
  for (const auto& value : values)
    if (EqualNoCase(value.name, name)) return &value;
  return nullptr;
}

bool IsText(const win::PrinterKeyValue& value) {
  return value.type == win::PrinterKeyValue::kString || value.type == win::PrinterKeyValue::kMultiString;
}

// A text value in the ANSI code page; of a multi-string, its first text.
std::string ValueText(const win::PrinterKeyValue& value) {
  std::u16string_view text = value.data;
  // Without a NUL, find gives npos and substr keeps the whole text.
  text = text.substr(0, text.find(u'\0'));
  return win::FromWide(text, win::CP_ACP);
}

}  // namespace

void* TaggedZeroAlloc(size_t size, const char* tag) {
  // A zero size is raised to one byte, since calloc of zero may give null, which would read as out
  // of memory.
  void* block = std::calloc(size ? size : 1, 1);
  if (!block) VNT_LOG_DEBUG("TaggedZeroAlloc - no memory for %zu bytes of %s", size, tag);
  return block;
}

int CompareNoCase(const char* a, const char* b) { return strcasecmp(a, b); }
int CompareNoCaseN(const char* a, const char* b, size_t n) { return strncasecmp(a, b, n); }

void CobolPrint::FreeDeleter::operator()(void* block) const { std::free(block); }

CobolPrint::CobolPrint() { _runTime.LoadDLLAndFunction(); }

CobolPrint::~CobolPrint() = default;

int32_t CobolPrint::Spool(int32_t op, int32_t type, int32_t len, void* buf) {
  int32_t error = 0;
  int32_t result = _runTime.CallSpoolerKeepingError(op, type, len, buf, &error);
  // Only a positive result counts as success for keeping or clearing the job number.
  if (op == PW_OPEN_PRINTER && result > 0) _currentJob = static_cast<uint32_t>(result);
  if (op == PW_CLOSE_PRINTER && result > 0) {
    _currentJob = 0;
    _runTime.FreeHandle();
  }
  // A success or a zero result clears the kept error, so it always describes the latest call.
  _lastError = result < 0 ? error : 0;
  return result;
}

int32_t CobolPrint::ALoadPrinterInfo(int level) {
  using namespace win;
  bool four = level == 4;
  // Level 4 also lists connected printers, while any other level lists local ones only.
  DWORD flags = four ? (PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS) : PRINTER_ENUM_LOCAL;
  DWORD needed = 0, count = 0;
  // The sizing call fails with ERROR_INSUFFICIENT_BUFFER when there is data; any other failure
  // gives -8.
  if (!EnumPrintersA(flags, nullptr, level, nullptr, 0, &needed, &count) &&
      GetLastError() != ERROR_INSUFFICIENT_BUFFER)
    return -8;
  Enumeration buffer(static_cast<uint8_t*>(
      TaggedZeroAlloc(needed, four ? "Printer info 4 struct" : "Printer info 5 struct")));
  if (!buffer) return -4;
  count = 0;
  // When needed is 0 there is nothing to read: the second call is skipped and count stays 0.
  if (needed && !EnumPrintersA(flags, nullptr, level, buffer.get(), needed, &needed, &count)) return -8;
  (four ? _info4 : _info5) = std::move(buffer);
  (four ? _info4Count : _info5Count) = count;
  return 0;
}

int32_t CobolPrint::build_printer_list_32(bool readCapabilities) {
  std::memset(_defaultPrinterName, 0, sizeof(_defaultPrinterName));
  _printers = std::make_unique<std::vector<std::unique_ptr<PrinterEntry>>>();
  VNT_LOG_DEBUG("build_printer_list_32 - NameDefaultPrinter:'%s'", _defaultPrinterName);

  // size goes in as the buffer capacity.
  win::DWORD size = sizeof(_defaultPrinterName);
  if (!win::GetDefaultPrinterA(_defaultPrinterName, &size)) {
    // No default printer: the first printer stands in (below).
    VNT_LOG_DEBUG("build_printer_list_32 - GetDefaultPrinterA failed, error:%u", win::GetLastError());
    std::memset(_defaultPrinterName, 0, sizeof(_defaultPrinterName));
  }
  int32_t status = ALoadPrinterInfo(4);
  if (status < 0) {
    VNT_LOG_DEBUG("build_printer_list_32 - ALoadPrinterInfo(4) failed, LoadStatus:%d", status);
    // Dropping the list makes GetPrinterList null, so a later request builds it again.
    _printers.reset();
    return status;
  }

  // Records are walked by their own structure size, whatever the word size.
  const auto* records = reinterpret_cast<const win::PRINTER_INFO_4A*>(_info4.get());
  // With no default, the first enumerated printer becomes the default, when it has a name.
  if (_defaultPrinterName[0] == '\0' && _info4Count > 0 && records[0].pPrinterName)
    CopyText(_defaultPrinterName, sizeof(_defaultPrinterName), records[0].pPrinterName);

  // The default entry is numbered 1 and moved to the front, and the others count from 2 in
  // enumeration order. Example: A, B (default), C give B=1, A=2, C=3.
  int16_t counter = 1;
  for (uint32_t i = 0; i < _info4Count; ++i) {
    const win::PRINTER_INFO_4A& record = records[i];
    auto entry = std::make_unique<PrinterEntry>();
    if (record.pPrinterName) CopyText(entry->name, sizeof(entry->name), record.pPrinterName);
    VNT_LOG_DEBUG("build_printer_list_32 - dwVersion:%d, realpName:'%s'", 4, entry->name);
    // Writes at most kTextField bytes, NUL included, into the entry's port field.
    GetPrinterPort(record.pServerName, record.pPrinterName, entry->info.port, kTextField);
    // is_default is set only while a default name exists; with none, the field keeps its value
    // from construction.
    if (_defaultPrinterName[0]) {
      entry->info.is_default = std::strncmp(entry->name, _defaultPrinterName, sizeof(entry->name)) == 0 ? 1 : 0;
      VNT_LOG_DEBUG("build_printer_list_32 - is_default:%hu", static_cast<unsigned short>(entry->info.is_default));
    }
    // Settings are read while the entry is still owned here, before it moves into the list.
    ReadPrinterSettings(*entry, readCapabilities);
    if (entry->info.is_default) {
      entry->info.no_of_printers = 1;
      _printers->insert(_printers->begin(), std::move(entry));
    } else {
      entry->info.no_of_printers = ++counter;
      _printers->push_back(std::move(entry));
    }
  }
  // Device names are made after the whole list exists, because uniqueness depends on every name.
  MakeUniqueShortNames();
  return 1;
}

void CobolPrint::ReadPrinterSettings(PrinterEntry& entry, bool readCapabilities) {
  using namespace win;
  PrinterInfo& info = entry.info;
  HANDLE32 printer = 0;
  // A printer that cannot be opened keeps only its name and port.
  if (!OpenPrinterA(entry.name, &printer, nullptr)) return;

  DWORD needed = 0;
  // A sizing call: only ERROR_INSUFFICIENT_BUFFER lets the read go on; otherwise driver and
  // settings stay unread.
  GetPrinterDriverA(printer, nullptr, 1, nullptr, 0, &needed);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    ClosePrinter(printer);
    return;
  }
  if (void* block = TaggedZeroAlloc(needed, "Prndrv")) {
    auto* driver = static_cast<DRIVER_INFO_1A*>(block);
    // When the driver record cannot be read or has no name, the driver field gets "printwell".
    if (GetPrinterDriverA(printer, nullptr, 1, static_cast<LPBYTE>(block), needed, &needed) && driver->pName)
      CopyText(info.driver, kTextField, driver->pName);
    else
      CopyText(info.driver, kTextField, "printwell");
    std::free(block);
  } else {
    CopyText(info.driver, kTextField, "printwell");
  }

  // With no output buffer and mode 0, the call gives the size the settings need.
  LONG size = DocumentPropertiesA(0, printer, entry.name, nullptr, nullptr, 0);
  if (size <= 0) {
    ClosePrinter(printer);
    return;
  }
  // At least sizeof(DEVMODEA), so the fixed fields read below lie inside the buffer even when a
  // smaller size is reported.
  std::vector<uint8_t> block(std::max<size_t>(static_cast<size_t>(size), sizeof(DEVMODEA)), 0);
  auto* devMode = reinterpret_cast<DEVMODEA*>(block.data());
  LONG result = DocumentPropertiesA(0, printer, entry.name, devMode, nullptr, DM_OUT_BUFFER);
  // The handle is closed before the capability queries, which go by printer name and port.
  ClosePrinter(printer);
  if (result != IDOK) return;

  const char* port = info.port;
  auto capability = [&](WORD what) { return DeviceCapabilitiesA(entry.name, port, what, nullptr, nullptr); };
  // Each setting is copied only when its dmFields bit says the driver filled it.
  if (devMode->dmFields & DM_COPIES) {
    info.curr_copies = devMode->dmCopies;
    info.copies = static_cast<int16_t>(capability(DC_COPIES));
  }
  // A copy count of zero or less, whether from the query or from never being read, becomes 1.
  if (info.copies <= 0) info.copies = 1;
  if (devMode->dmFields & DM_ORIENTATION) {
    info.orientation = 1;
    info.curr_orientation = devMode->dmOrientation;
  }
  info.drv_version = devMode->dmDriverVersion;
  // Without readCapabilities, only copies, orientation and driver version are filled, and
  // capabilitiesRead stays as it was.
  if (!readCapabilities) return;
  if (devMode->dmFields & DM_DUPLEX) {
    info.curr_duplex = devMode->dmDuplex;
    info.duplex = static_cast<int16_t>(capability(DC_DUPLEX));
  }
  if (devMode->dmFields & DM_COLLATE) {
    info.collate = static_cast<int16_t>(capability(DC_COLLATE));
    // The current collate setting is taken only when the collate capability answers 1.
    if (info.collate == 1) info.curr_collate = devMode->dmCollate;
  }
  if (devMode->dmFields & DM_COLOR) {
    info.color = 0;
    // The colour-device answer minus one, floored at 0: answers 2, 1 and -1 give 1, 0 and 0.
    // Colour mode then sets both fields to 1.
    info.curr_color = static_cast<int16_t>(std::max(0, capability(DC_COLORDEVICE) - 1));
    if (devMode->dmColor == DMCOLOR_COLOR) info.color = info.curr_color = 1;
  }
  info.curr_papersize = devMode->dmPaperSize;
  info.curr_tray = devMode->dmDefaultSource;
  entry.capabilitiesRead = 1;
}

void CobolPrint::MakeUniqueShortNames() {
  std::vector<std::string> names;
  names.reserve(_printers->size());
  // Names are taken in list order, so devices[i] belongs to entry i.
  for (const auto& entry : *_printers) names.emplace_back(FieldText(entry->name, sizeof(entry->name)));
  std::vector<std::string> devices = win::rurPrinterDeviceNames(names);
  // The loop runs over the returned count; entries past it keep their device field.
  for (size_t i = 0; i < devices.size(); ++i) CopyText((*_printers)[i]->info.device, kTextField, devices[i]);
}

PrinterEntry* CobolPrint::FindPrinterByShortName(std::string_view device) {
  // Null before the first build, or after a failed one.
  if (!_printers) return nullptr;
  for (auto& entry : *_printers) {
    std::string_view listed = FieldText(entry->info.device, kTextField);
    // Sizes are compared first so the counted comparison covers the whole text: "LPT" does not
    // match "LPT1".
    if (listed.size() == device.size() && CompareNoCaseN(listed.data(), device.data(), device.size()) == 0)
      return entry.get();
  }
  return nullptr;
}

bool CobolPrint::GetPrinterPort(const char* server, const char* printer, char* port, size_t capacity) {
  if (!printer || !port || capacity == 0) return false;
  // Every printer here is a local CUPS destination: the view of the printer
  // keys has no print-server providers, so a server-named printer has no port.
  if (server) return false;
  std::vector<win::PrinterKeyValue> values;
  // The printer name is widened from the ANSI code page to read its spooler keys.
  if (!win::rurReadDsSpoolerKey(win::ToWide(printer, win::CP_ACP), values)) return false;
  const win::PrinterKeyValue* value = FindValue(values, u"portName");
  if (!value || !IsText(*value)) {
    // Only this failure clears the port; the earlier false returns leave it as it was.
    std::memset(port, 0, capacity);
    return false;
  }
  CopyText(port, capacity, ValueText(*value));
  return true;
}

bool CobolPrint::GetPortFromDsSpooler(const std::vector<win::PrinterKeyValue>& values, char* port, size_t capacity,
                                      int32_t* error) {
  const win::PrinterKeyValue* last = FindValue(values, u"portName");
  *error = last ? 0 : static_cast<int32_t>(win::ERROR_FILE_NOT_FOUND);
  std::string text = last ? ValueText(*last) : std::string();
  // A missing portName, or one starting with "NExx:" in any case, falls back to the server and
  // share names.
  if (!last || CompareNoCaseN(text.c_str(), "NExx:", 5) == 0) {
    const win::PrinterKeyValue* server = FindValue(values, u"ShortServerName");
    const win::PrinterKeyValue* share = FindValue(values, u"printShareName");
    if (server && share) {
      last = share;
      // Each part is cut to 79 characters before joining: server "srv" and share "laser" give
      // "\\srv\laser".
      text = "\\\\" + ValueText(*server).substr(0, 79) + "\\" + ValueText(*share).substr(0, 79);
      *error = 0;
    }
  }
  // With the share fallback, the share value's type is the one checked.
  if (*error != 0 || !last || !IsText(*last)) {
    std::memset(port, 0, capacity);
    return false;
  }
  // Cut to 79 bytes here, and then to capacity - 1 by CopyText.
  CopyText(port, capacity, text.substr(0, 79));
  return true;
}
