#include "platform/spooler/printerkeys.h"

#include <unistd.h>

#include "platform/codepage.h"
#include "platform/spooler/cupsdest.h"
#include "platform/spooler/winspool.h"

namespace win {

namespace {

std::u16string HostName(bool shortForm) {
  char host[256] = {};
  if (gethostname(host, sizeof(host) - 1) != 0) return u"localhost";
  std::string name = host;
  if (shortForm) name = name.substr(0, name.find('.'));
  return Utf8ToWide(name);
}

char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameText(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

std::u16string_view Trim(std::u16string_view path) {
  while (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  while (!path.empty() && path.front() == u'\\') path.remove_prefix(1);
  return path;
}

// The rest of path below base ("" for base itself); false when path is not
// base or below it.
bool Below(std::u16string_view path, std::u16string_view base, std::u16string_view& rest) {
  path = Trim(path);
  if (path.size() < base.size() || !SameText(path.substr(0, base.size()), base)) return false;
  if (path.size() == base.size()) {
    rest = {};
    return true;
  }
  if (path[base.size()] != u'\\') return false;
  rest = path.substr(base.size() + 1);
  return true;
}

// A printer of the view: a missing one is a missing key.
bool FindPrinter(std::u16string_view printer, spool::Destination& d) {
  if (spool::FindDestination(WideToUtf8(printer), d)) return true;
  if (GetLastError() == ERROR_INVALID_PRINTER_NAME) SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

PrinterKeyValue Text(const char16_t* name, std::u16string data) {
  return {name, PrinterKeyValue::kString, std::move(data)};
}

}  // namespace

bool rurIsPrinterKeyPath(std::u16string_view path) {
  std::u16string_view rest;
  return Below(path, kPrintersKeyPath, rest) || Below(path, kPrintProvidersKeyPath, rest);
}

bool rurReadPrinterKey(std::u16string_view path, PrinterKey& key) {
  key = {};
  std::u16string_view rest;
  if (Below(path, kPrintProvidersKeyPath, rest)) {
    if (rest.empty()) return true;
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (!Below(path, kPrintersKeyPath, rest)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  if (rest.empty()) return rurEnumPrinterKeys(key.subkeys);
  size_t slash = rest.find(u'\\');
  std::u16string_view printer = rest.substr(0, slash);
  std::u16string_view below = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash + 1);
  if (below.empty()) {
    spool::Destination d;
    if (!FindPrinter(printer, d)) return false;
    key.subkeys.push_back(u"DsSpooler");
    key.values = {Text(u"Name", Utf8ToWide(d.name)), Text(u"Port", Utf8ToWide(d.port)),
                  Text(u"Printer Driver", Utf8ToWide(d.driver))};
    SetLastError(ERROR_SUCCESS);
    return true;
  }
  if (SameText(below, u"DsSpooler")) return rurReadDsSpoolerKey(printer, key.values);
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

bool rurEnumPrinterKeys(std::vector<std::u16string>& printers) {
  printers.clear();
  std::vector<spool::Destination> destinations;
  if (!spool::ListDestinations(destinations)) return false;
  for (const spool::Destination& d : destinations) printers.push_back(Utf8ToWide(d.name));
  return true;
}

bool rurReadDsSpoolerKey(std::u16string_view printer, std::vector<PrinterKeyValue>& values) {
  values.clear();
  spool::Destination d;
  if (!FindPrinter(printer, d)) return false;
  auto text = [&](const char16_t* name, std::string_view value) {
    values.push_back(Text(name, Utf8ToWide(value)));
  };
  text(u"printerName", d.name);
  values.push_back({u"portName", PrinterKeyValue::kMultiString, Utf8ToWide(d.port) + u'\0'});
  text(u"driverName", d.driver);
  text(u"location", d.location);
  text(u"description", d.comment);
  values.push_back(Text(u"shortServerName", HostName(true)));
  values.push_back(Text(u"serverName", HostName(false)));
  if (d.shared) text(u"printShareName", d.queue);
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace win
