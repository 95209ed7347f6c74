// Puts the printer keys (printerkeys.h) into the registry: the spooler
// registers them as the computed keys of HKEY_LOCAL_MACHINE when the library
// is loaded, so RegOpenKeyEx, RegEnumKey, RegQueryValueEx and the rest read
// them live from CUPS and nothing of them is stored in the hive.
#include <cstring>

#include "platform/codepage.h"
#include "platform/registry/computedkeys.h"
#include "platform/spooler/printerkeys.h"
#include "platform/winerror.h"

namespace win {

namespace {

// Registry data of a view value: UTF-16LE with the terminating NUL (a double
// NUL for a multi-string).
reg::StoredValue ToStored(const PrinterKeyValue& value) {
  std::u16string text = value.data + u'\0';
  std::string bytes(text.size() * sizeof(char16_t), '\0');
  std::memcpy(bytes.data(), text.data(), bytes.size());
  return {value.type == PrinterKeyValue::kMultiString ? REG_MULTI_SZ : REG_SZ, std::move(bytes), true};
}

class PrinterKeyProvider final : public reg::ComputedKeyProvider {
 public:
  bool Owns(std::string_view path) const override { return rurIsPrinterKeyPath(Utf8ToWide(path)); }

  LSTATUS Read(std::string_view path, reg::ComputedKey* key) const override {
    // Registry calls leave the thread's last error alone; the spooler sets it.
    DWORD saved = GetLastError();
    PrinterKey read;
    LSTATUS status = ERROR_SUCCESS;
    if (!rurReadPrinterKey(Utf8ToWide(path), read)) {
      status = static_cast<LSTATUS>(GetLastError());
      if (status == ERROR_SUCCESS) status = ERROR_FILE_NOT_FOUND;
    }
    SetLastError(saved);
    if (status != ERROR_SUCCESS) return status;
    *key = {};
    for (const std::u16string& subkey : read.subkeys) key->subkeys.push_back(WideToUtf8(subkey));
    for (const PrinterKeyValue& value : read.values) key->values.emplace_back(WideToUtf8(value.name), ToStored(value));
    return ERROR_SUCCESS;
  }

  std::vector<std::string> Roots() const override {
    return {WideToUtf8(kPrintersKeyPath), WideToUtf8(kPrintProvidersKeyPath)};
  }
};

// Registered while the library loads; lives until the process ends, so a
// registry call on another thread during exit still finds it.
[[maybe_unused]] const bool g_registered = [] {
  reg::SetMachineKeyProvider(new PrinterKeyProvider);
  return true;
}();

}  // namespace

}  // namespace win
