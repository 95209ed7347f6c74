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

}  // namespace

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
  if (!spool::FindDestination(WideToUtf8(printer), d)) {
    if (GetLastError() == ERROR_INVALID_PRINTER_NAME) SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  auto text = [&](const char16_t* name, std::string_view value) {
    values.push_back({name, PrinterKeyValue::kString, Utf8ToWide(value)});
  };
  text(u"printerName", d.name);
  values.push_back({u"portName", PrinterKeyValue::kMultiString, Utf8ToWide(d.port) + u'\0'});
  text(u"driverName", d.driver);
  text(u"location", d.location);
  text(u"description", d.comment);
  values.push_back({u"shortServerName", PrinterKeyValue::kString, HostName(true)});
  values.push_back({u"serverName", PrinterKeyValue::kString, HostName(false)});
  if (d.shared) text(u"printShareName", d.queue);
  SetLastError(ERROR_SUCCESS);
  return true;
}

}  // namespace win
