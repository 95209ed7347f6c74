// The printer keys of the registry, computed from CUPS (read-only).
//
// Windows keeps one key per printer under
//   HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Print\Printers
// and the printer's published values in its "DsSpooler" subkey; the printer
// list reads the port there ("portName"). Here every CUPS destination is a
// local printer, so the view has one subkey per destination, each with a
// DsSpooler key, and the Providers key has no subkeys (no printer is reached
// through a Windows print server).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

namespace win {

// Paths below HKEY_LOCAL_MACHINE.
constexpr char16_t kPrintersKeyPath[] = u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Printers";
constexpr char16_t kPrintProvidersKeyPath[] =
    u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Print\\Providers";

struct PrinterKeyValue {
  static constexpr DWORD kString = 1;       // REG_SZ
  static constexpr DWORD kMultiString = 7;  // REG_MULTI_SZ
  std::u16string name;
  DWORD type;
  // kString: the text; kMultiString: the texts, each followed by a NUL (the
  // final empty text of the registry form is not included).
  std::u16string data;
};

// The printer names: the subkeys of kPrintersKeyPath, the default first.
// False when CUPS cannot be reached (the last error says why).
bool rurEnumPrinterKeys(std::vector<std::u16string>& printers);

// The values of kPrintersKeyPath\<printer>\DsSpooler, in this order:
// "printerName" (REG_SZ), "portName" (REG_MULTI_SZ, the port as the printer
// list shows it), "driverName" (REG_SZ), "location" (REG_SZ),
// "description" (REG_SZ), "shortServerName" and "serverName" (REG_SZ, this
// host), "printShareName" (REG_SZ, only for a shared printer). The printer
// is matched without regard to ASCII case. False with ERROR_FILE_NOT_FOUND
// when there is no such printer.
bool rurReadDsSpoolerKey(std::u16string_view printer, std::vector<PrinterKeyValue>& values);

// The view as the registry meets it, for a path below HKEY_LOCAL_MACHINE
// (backslashes, compared without regard to case):
//   kPrintersKeyPath                      sub-keys: the printers
//   kPrintersKeyPath\<printer>            sub-key "DsSpooler"; values "Name",
//                                         "Port", "Printer Driver" (REG_SZ)
//   kPrintersKeyPath\<printer>\DsSpooler  the values of rurReadDsSpoolerKey
//   kPrintProvidersKeyPath                no sub-keys, no values
// rurIsPrinterKeyPath says whether a path is the view's (those keys and any
// path below them); rurReadPrinterKey reads one of its keys, false with
// ERROR_FILE_NOT_FOUND for a path of the view that names no key (or the
// error of CUPS). The view is read-only: writes to it answer access denied.
struct PrinterKey {
  std::vector<std::u16string> subkeys;
  std::vector<PrinterKeyValue> values;
};
bool rurIsPrinterKeyPath(std::u16string_view path);
bool rurReadPrinterKey(std::u16string_view path, PrinterKey& key);

}  // namespace win
