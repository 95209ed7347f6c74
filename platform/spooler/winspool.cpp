#include "platform/spooler/winspool.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/spooler/cupsdest.h"
#include "platform/spooler/devmodebuild.h"
#include "platform/spooler/mediamap.h"
#include "platform/spooler/printerhandles.h"
#include "platform/spooler/recordforms.h"

namespace win {

using spool::Capabilities;
using spool::Destination;
using spool::PrinterRecord;

namespace spool {

HandleTable<PrinterHandle>& PrinterHandles() {
  static HandleTable<PrinterHandle> table(0x00500001u);
  return table;
}

std::shared_ptr<PrinterHandle> FindPrinter(HANDLE32 hPrinter) {
  auto handle = PrinterHandles().Find(hPrinter);
  if (!handle) SetLastError(ERROR_INVALID_HANDLE);
  return handle;
}

}  // namespace spool

namespace {

using spool::AnsiForm;
using spool::Fail;
using spool::FillBuffer;
using spool::Packer;
using spool::WideForm;

DWORD Attributes(const Destination& d) {
  DWORD attributes = PRINTER_ATTRIBUTE_LOCAL | PRINTER_ATTRIBUTE_QUEUED;
  if (d.isDefault) attributes |= PRINTER_ATTRIBUTE_DEFAULT;
  if (d.shared) attributes |= PRINTER_ATTRIBUTE_SHARED;
  if (d.driver == "Local Raw Printer") attributes |= PRINTER_ATTRIBUTE_RAW_ONLY;
  return attributes;
}

size_t StructSize(DWORD level, size_t info2, size_t info4, size_t info5) {
  return level == 2 ? info2 : level == 4 ? info4 : info5;
}

// Writes one printer's record of the given level at slot (none while
// measuring) and its texts through the packer.
template <typename F>
void WritePrinterInfo(DWORD level, const PrinterRecord& p, BYTE* slot, Packer& pack) {
  using S = typename F::String;
  const Destination& d = p.dest;
  auto text = [&](std::string_view utf8) { return pack.Text(S(F::Text(utf8))); };
  if (level == 4) {
    typename F::Info4 info{};
    info.pPrinterName = text(d.name);
    info.pServerName = nullptr;
    info.Attributes = Attributes(d);
    if (slot) std::memcpy(slot, &info, sizeof(info));
  } else if (level == 5) {
    typename F::Info5 info{};
    info.pPrinterName = text(d.name);
    info.pPortName = text(d.port);
    info.Attributes = Attributes(d);
    info.DeviceNotSelectedTimeout = 15000;
    info.TransmissionRetryTimeout = 45000;
    if (slot) std::memcpy(slot, &info, sizeof(info));
  } else {
    typename F::Info2 info{};
    typename F::DevMode dm = F::Convert(spool::DefaultDevMode(p));
    info.pDevMode = static_cast<typename F::DevMode*>(pack.Block(&dm, sizeof(dm), 8));
    info.pServerName = nullptr;
    info.pPrinterName = text(d.name);
    info.pShareName = text(d.shared ? d.queue : "");
    info.pPortName = text(d.port);
    info.pDriverName = text(d.driver);
    info.pComment = text(d.comment);
    info.pLocation = text(d.location);
    info.pSepFile = text("");
    info.pPrintProcessor = text("winprint");
    info.pDatatype = text("RAW");
    info.pParameters = text("");
    info.pSecurityDescriptor = nullptr;
    info.Attributes = Attributes(d);
    info.Priority = 1;
    info.Status = spool::PrinterStatusFromIpp(d.state, d.reasons);
    info.cJobs = static_cast<DWORD>(p.caps.jobs);
    if (slot) std::memcpy(slot, &info, sizeof(info));
  }
}

// The records of several printers, one after the other, then their texts.
template <typename F>
BOOL FillPrinterInfo(DWORD level, const std::vector<PrinterRecord>& printers, LPBYTE buffer,
                     DWORD cbBuf, LPDWORD pcbNeeded) {
  size_t structSize = StructSize(level, sizeof(typename F::Info2), sizeof(typename F::Info4),
                                 sizeof(typename F::Info5));
  return FillBuffer(structSize * printers.size(), buffer, cbBuf, pcbNeeded, [&](BYTE* base, Packer& pack) {
    for (size_t i = 0; i < printers.size(); ++i) {
      WritePrinterInfo<F>(level, printers[i], base ? base + i * structSize : nullptr, pack);
    }
  });
}

template <typename F>
BOOL EnumPrintersT(DWORD flags, const typename F::Ch* name, DWORD level, LPBYTE buffer, DWORD cbBuf,
                   LPDWORD pcbNeeded, LPDWORD pcReturned) {
  if (pcReturned) *pcReturned = 0;
  if (pcbNeeded) *pcbNeeded = 0;
  if (level != 2 && level != 4 && level != 5) {
    return Fail(ERROR_INVALID_LEVEL);
  }
  if ((name && name[0]) || !pcbNeeded || !pcReturned) {
    SetLastError(name && name[0] ? ERROR_INVALID_NAME : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<Destination> destinations;
  if (!spool::ListDestinations(destinations)) return FALSE;
  if (flags & PRINTER_ENUM_DEFAULT) {
    if (destinations.size() > 1) destinations.resize(1);
  } else if (!(flags & (PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS))) {
    destinations.clear();
  }
  std::vector<PrinterRecord> printers;
  for (Destination& d : destinations) {
    PrinterRecord record;
    if (level == 2) record.caps = spool::ReadCapabilities(d);
    record.dest = std::move(d);
    printers.push_back(std::move(record));
  }
  if (!FillPrinterInfo<F>(level, printers, buffer, cbBuf, pcbNeeded)) return FALSE;
  *pcReturned = static_cast<DWORD>(printers.size());
  return TRUE;
}

template <typename F>
BOOL GetDefaultPrinterT(typename F::Ch* buffer, LPDWORD pcchBuffer) {
  if (!pcchBuffer) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  std::string name;
  if (!spool::DefaultDestinationName(name)) return FALSE;
  typename F::String text = F::Text(name);
  DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (!buffer || *pcchBuffer < needed) {
    *pcchBuffer = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  *pcchBuffer = needed;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL OpenPrinterUtf8(const std::string& name, HANDLE32* phPrinter) {
  if (!phPrinter) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  *phPrinter = 0;
  auto handle = std::make_shared<spool::PrinterHandle>();
  if (name.empty() || !spool::FindDestination(name, handle->record.dest)) {
    if (name.empty()) SetLastError(ERROR_INVALID_PRINTER_NAME);
    return FALSE;
  }
  handle->record.caps = spool::ReadCapabilities(handle->record.dest);
  HANDLE32 id = spool::PrinterHandles().Add(std::move(handle));
  if (id == 0) {
    return Fail(ERROR_NOT_ENOUGH_MEMORY);
  }
  *phPrinter = id;
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

// A copy of the handle's record with its state read afresh.
std::optional<PrinterRecord> RefreshedRecord(HANDLE32 hPrinter) {
  auto handle = spool::FindPrinter(hPrinter);
  if (!handle) return std::nullopt;
  std::lock_guard<std::mutex> guard(handle->lock);
  Destination d = handle->record.dest;
  Capabilities fresh = spool::ReadCapabilities(d);
  handle->record.dest.state = d.state;
  handle->record.dest.reasons = d.reasons;
  handle->record.caps.jobs = fresh.jobs;
  return handle->record;
}

std::optional<PrinterRecord> HandleRecord(HANDLE32 hPrinter) {
  auto handle = spool::FindPrinter(hPrinter);
  if (!handle) return std::nullopt;
  std::lock_guard<std::mutex> guard(handle->lock);
  return handle->record;
}

template <typename F>
BOOL GetPrinterT(HANDLE32 hPrinter, DWORD level, LPBYTE buffer, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (pcbNeeded) *pcbNeeded = 0;
  auto record = RefreshedRecord(hPrinter);
  if (!record) return FALSE;
  if (level != 2 && level != 4 && level != 5) {
    return Fail(ERROR_INVALID_LEVEL);
  }
  if (!pcbNeeded) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return FillPrinterInfo<F>(level, {*record}, buffer, cbBuf, pcbNeeded);
}

template <typename F>
BOOL GetPrinterDriverT(HANDLE32 hPrinter, const typename F::Ch* environment, DWORD level,
                       LPBYTE buffer, DWORD cbBuf, LPDWORD pcbNeeded) {
  if (pcbNeeded) *pcbNeeded = 0;
  auto record = HandleRecord(hPrinter);
  if (!record) return FALSE;
  if (environment && environment[0]) {
    return Fail(ERROR_INVALID_ENVIRONMENT);
  }
  if (level != 1) {
    return Fail(ERROR_INVALID_LEVEL);
  }
  if (!pcbNeeded) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  typename F::String name = F::Text(record->dest.driver);
  return FillBuffer(sizeof(typename F::Driver1), buffer, cbBuf, pcbNeeded, [&](BYTE* base, Packer& pack) {
    typename F::Driver1 info{pack.Text(name)};
    if (base) std::memcpy(base, &info, sizeof(info));
  });
}

// The shared part of both DocumentProperties forms; input and output are
// wide here.
LONG DocumentPropertiesWide(HANDLE32 hPrinter, DEVMODEW* output, const DEVMODEW* input,
                            DWORD mode, LONG size) {
  auto record = HandleRecord(hPrinter);
  if (!record) return -1;
  if (mode == 0) {
    SetLastError(ERROR_SUCCESS);
    return size;
  }
  if ((mode & DM_OUT_BUFFER) && !output) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  DEVMODEW dm = spool::DefaultDevMode(*record);
  if ((mode & DM_IN_BUFFER) && input) spool::MergeDevMode(*record, *input, dm);
  if (mode & DM_OUT_BUFFER) *output = dm;
  SetLastError(ERROR_SUCCESS);
  return IDOK;
}

std::optional<PrinterRecord> PrinterByName(const std::string& name) {
  PrinterRecord record;
  if (name.empty()) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return std::nullopt;
  }
  if (!spool::CachedPrinter(name, record)) return std::nullopt;
  return record;
}

// The wide dmSize that covers the same fields as an 8-bit dmSize (both
// names are twice as long in the wide form).
WORD WideSizeOf(WORD ansiSize) {
  size_t wide = ansiSize;
  if (ansiSize > offsetof(DEVMODEA, dmSpecVersion)) wide += CCHDEVICENAME;
  if (ansiSize > offsetof(DEVMODEA, dmFormName)) wide += CCHFORMNAME;
  return static_cast<WORD>(std::min(wide, sizeof(DEVMODEW)));
}

LONG PackExtent(LONG width, LONG length) {
  // Hundredths to tenths of a millimetre, in the two 16-bit halves.
  auto tenths = [](LONG v) { return static_cast<DWORD>(std::clamp<LONG>(v / 10, 0, 0x7fff)); };
  return static_cast<LONG>(tenths(width) | (tenths(length) << 16));
}

// Callers size their buffers with a call without output and fill them with
// further calls; the printer may change in between (the capabilities are
// re-read once the cache expires). Fills that follow a count on the same
// thread, for the same printer and soon after, answer from what the count saw,
// so they never write more entries than the caller made room for.
struct CountedPrinter {
  std::string name;
  std::optional<PrinterRecord> record;
  std::chrono::steady_clock::time_point when;
};
thread_local CountedPrinter t_counted;
constexpr auto kCountedLifetime = std::chrono::seconds(30);

std::optional<PrinterRecord> CapabilitiesRecord(const std::string& name, bool filling) {
  const auto now = std::chrono::steady_clock::now();
  if (filling && t_counted.record && now - t_counted.when < kCountedLifetime &&
      spool::SamePrinterName(t_counted.name, name))
    return t_counted.record;
  auto record = PrinterByName(name);
  if (!filling) t_counted = {name, record, now};
  return record;
}

template <typename F>
int DeviceCapabilitiesT(const typename F::Ch* device, WORD capability, typename F::Ch* output) {
  auto record = CapabilitiesRecord(F::Utf8(device), output != nullptr);
  if (!record) return -1;
  const Capabilities& caps = record->caps;
  const int papers = static_cast<int>(caps.papers.size());
  const int bins = static_cast<int>(caps.bins.size());
  SetLastError(ERROR_SUCCESS);
  auto names = [&](auto&& items, int width) {
    if (output) {
      for (size_t i = 0; i < items.size(); ++i) {
        typename F::String text = F::Text(items[i].name);
        typename F::Ch* slot = output + i * width;
        std::fill(slot, slot + width, 0);
        std::copy_n(text.begin(), std::min<size_t>(text.size(), width - 1), slot);
      }
    }
    return static_cast<int>(items.size());
  };
  switch (capability) {
    case DC_FIELDS:
      return static_cast<int>(spool::DefaultDevMode(*record).dmFields);
    case DC_PAPERS:
      if (output) {
        auto* out = reinterpret_cast<WORD*>(output);
        for (int i = 0; i < papers; ++i) out[i] = static_cast<WORD>(caps.papers[i].code);
      }
      return papers;
    case DC_PAPERSIZE:
      if (output) {
        auto* out = reinterpret_cast<POINTL*>(output);
        for (int i = 0; i < papers; ++i) out[i] = {caps.papers[i].width / 10, caps.papers[i].length / 10};
      }
      return papers;
    case DC_PAPERNAMES:
    case DC_MEDIAREADY:
      return names(caps.papers, DC_PAPERNAME_LENGTH);
    case DC_MINEXTENT:
      return PackExtent(caps.minWidth, caps.minLength);
    case DC_MAXEXTENT:
      return PackExtent(caps.maxWidth, caps.maxLength);
    case DC_BINS:
      if (output) {
        auto* out = reinterpret_cast<WORD*>(output);
        for (int i = 0; i < bins; ++i) out[i] = static_cast<WORD>(caps.bins[i].code);
      }
      return bins;
    case DC_BINNAMES:
      return names(caps.bins, DC_BINNAME_LENGTH);
    case DC_ENUMRESOLUTIONS:
      if (output) {
        auto* out = reinterpret_cast<LONG*>(output);
        for (size_t i = 0; i < caps.resolutions.size(); ++i) {
          out[2 * i] = caps.resolutions[i].x;
          out[2 * i + 1] = caps.resolutions[i].y;
        }
      }
      return static_cast<int>(caps.resolutions.size());
    case DC_DUPLEX:
      return caps.duplex ? 1 : 0;
    case DC_COLLATE:
      return caps.collate ? 1 : 0;
    case DC_COLORDEVICE:
      return caps.color ? 1 : 0;
    case DC_COPIES:
      return caps.maxCopies;
    case DC_ORIENTATION:
      return caps.landscape ? 90 : 0;
    case DC_SIZE:
      return sizeof(typename F::DevMode);
    case DC_EXTRA:
      return 0;
    case DC_VERSION:
      return DM_SPECVERSION;
    case DC_DRIVER:
      return spool::kDriverVersion;
    default:
      SetLastError(ERROR_NOT_SUPPORTED);
      return -1;
  }
}

}  // namespace

BOOL EnumPrintersW(DWORD Flags, LPCWSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                   LPDWORD pcbNeeded, LPDWORD pcReturned) {
  return EnumPrintersT<WideForm>(Flags, Name, Level, pPrinterEnum, cbBuf, pcbNeeded, pcReturned);
}

BOOL EnumPrintersA(DWORD Flags, LPCSTR Name, DWORD Level, LPBYTE pPrinterEnum, DWORD cbBuf,
                   LPDWORD pcbNeeded, LPDWORD pcReturned) {
  return EnumPrintersT<AnsiForm>(Flags, Name, Level, pPrinterEnum, cbBuf, pcbNeeded, pcReturned);
}

BOOL GetDefaultPrinterW(LPWSTR pszBuffer, LPDWORD pcchBuffer) {
  return GetDefaultPrinterT<WideForm>(pszBuffer, pcchBuffer);
}

BOOL GetDefaultPrinterA(LPSTR pszBuffer, LPDWORD pcchBuffer) {
  return GetDefaultPrinterT<AnsiForm>(pszBuffer, pcchBuffer);
}

BOOL OpenPrinterW(LPCWSTR pPrinterName, HANDLE32* phPrinter, const void*) {
  return OpenPrinterUtf8(WideForm::Utf8(pPrinterName), phPrinter);
}

BOOL OpenPrinterA(LPCSTR pPrinterName, HANDLE32* phPrinter, const void*) {
  return OpenPrinterUtf8(AnsiForm::Utf8(pPrinterName), phPrinter);
}

BOOL ClosePrinter(HANDLE32 hPrinter) {
  auto handle = spool::PrinterHandles().Remove(hPrinter);
  if (!handle) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  std::lock_guard<std::mutex> guard(handle->lock);
  if (handle->document && handle->document->job) handle->document->job->Cancel();
  if (handle->document && handle->document->fileFd >= 0) close(handle->document->fileFd);
  handle->document.reset();
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

BOOL GetPrinterW(HANDLE32 hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  return GetPrinterT<WideForm>(hPrinter, Level, pPrinter, cbBuf, pcbNeeded);
}

BOOL GetPrinterA(HANDLE32 hPrinter, DWORD Level, LPBYTE pPrinter, DWORD cbBuf, LPDWORD pcbNeeded) {
  return GetPrinterT<AnsiForm>(hPrinter, Level, pPrinter, cbBuf, pcbNeeded);
}

BOOL GetPrinterDriverW(HANDLE32 hPrinter, LPCWSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                       DWORD cbBuf, LPDWORD pcbNeeded) {
  return GetPrinterDriverT<WideForm>(hPrinter, pEnvironment, Level, pDriverInfo, cbBuf, pcbNeeded);
}

BOOL GetPrinterDriverA(HANDLE32 hPrinter, LPCSTR pEnvironment, DWORD Level, LPBYTE pDriverInfo,
                       DWORD cbBuf, LPDWORD pcbNeeded) {
  return GetPrinterDriverT<AnsiForm>(hPrinter, pEnvironment, Level, pDriverInfo, cbBuf, pcbNeeded);
}

LONG DocumentPropertiesW(HANDLE32, HANDLE32 hPrinter, LPCWSTR, DEVMODEW* pDevModeOutput,
                         const DEVMODEW* pDevModeInput, DWORD fMode) {
  std::optional<DEVMODEW> input;
  if (pDevModeInput) input = *pDevModeInput;  // the output may overlay the input
  return DocumentPropertiesWide(hPrinter, pDevModeOutput, input ? &*input : nullptr, fMode,
                                sizeof(DEVMODEW));
}

LONG DocumentPropertiesA(HANDLE32, HANDLE32 hPrinter, LPCSTR, DEVMODEA* pDevModeOutput,
                         const DEVMODEA* pDevModeInput, DWORD fMode) {
  std::optional<DEVMODEW> input;
  if (pDevModeInput) {
    input.emplace();
    rurDevModeAToW(*pDevModeInput, *input);
    input->dmSize = WideSizeOf(pDevModeInput->dmSize);
  }
  DEVMODEW output{};
  LONG result = DocumentPropertiesWide(hPrinter, pDevModeOutput ? &output : nullptr,
                                       input ? &*input : nullptr, fMode, sizeof(DEVMODEA));
  if (result == IDOK && pDevModeOutput && (fMode & DM_OUT_BUFFER)) {
    rurDevModeWToA(output, *pDevModeOutput);
    pDevModeOutput->dmSize = sizeof(DEVMODEA);
  }
  return result;
}

int DeviceCapabilitiesW(LPCWSTR pDevice, LPCWSTR, WORD fwCapability, LPWSTR pOutput,
                        const DEVMODEW*) {
  return DeviceCapabilitiesT<WideForm>(pDevice, fwCapability, pOutput);
}

int DeviceCapabilitiesA(LPCSTR pDevice, LPCSTR, WORD fwCapability, LPSTR pOutput, const DEVMODEA*) {
  return DeviceCapabilitiesT<AnsiForm>(pDevice, fwCapability, pOutput);
}

}  // namespace win
