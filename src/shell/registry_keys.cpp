// The shell's settings keys over the platform registry.
#include "shell/key_values.h"

#if __has_include("platform/registry/registry.h")
#include <vector>

#include "platform/registry/registry.h"

namespace ui {
namespace {

// Both paths are relative to the root key each open call passes.
constexpr const char* kProgramKey = "Software\\Kestova\\Ventaro Desktop";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Reads from the first key that holds the value, writes to the first key.
class RegistryKeyValues : public KeyValues {
 public:
  // `writable`: the first key is the one to write.
  RegistryKeyValues(std::vector<win::HKEY> keys, bool writable) : _keys(std::move(keys)), _writable(writable) {}
  // The object owns every handle in _keys and closes each one once.
  ~RegistryKeyValues() override {
    for (win::HKEY key : _keys) win::RegCloseKey(key);
  }

  std::optional<uint32_t> ReadDword(std::string_view name) const override {
    const std::string value(name);
    for (win::HKEY key : _keys) {
      win::DWORD type = 0, data = 0, size = sizeof data;
      if (win::RegQueryValueExA(key, value.c_str(), nullptr, &type, reinterpret_cast<win::BYTE*>(&data), &size) ==
          0) {
        // The first key that holds the name decides: a wrong type or size there gives nothing, and
        // later keys are not tried.
        if (type != win::REG_DWORD || size != sizeof data) return std::nullopt;
        return data;
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> ReadString(std::string_view name) const override {
    const std::string value(name);
    for (win::HKEY key : _keys) {
      // The first query passes no buffer and only learns the type and the byte size; the second
      // fills a buffer of that size.
      win::DWORD type = 0, size = 0;
      if (win::RegQueryValueExA(key, value.c_str(), nullptr, &type, nullptr, &size) != 0) continue;
      if (type != win::REG_SZ && type != win::REG_EXPAND_SZ) return std::nullopt;
      std::string data(size, '\0');
      if (win::RegQueryValueExA(key, value.c_str(), nullptr, &type, reinterpret_cast<win::BYTE*>(data.data()),
                                &size) != 0)
        return std::nullopt;
      data.resize(size);
      while (!data.empty() && data.back() == '\0') data.pop_back();
      return data;
    }
    return std::nullopt;
  }

  bool Exists(std::string_view name) const override {
    const std::string value(name);
    for (win::HKEY key : _keys)
      if (win::RegQueryValueExA(key, value.c_str(), nullptr, nullptr, nullptr, nullptr) == 0) return true;
    return false;
  }

  bool WriteDword(std::string_view name, uint32_t value) override {
    // Unwritable when the user's key could not be made, since _keys[0] is then the machine's
    // read-only key or absent.
    if (!_writable) return false;
    const win::DWORD data = value;
    return win::RegSetValueExA(_keys[0], std::string(name).c_str(), 0, win::REG_DWORD,
                               reinterpret_cast<const win::BYTE*>(&data), sizeof data) == 0;
  }

  bool WriteString(std::string_view name, std::string_view value) override {
    if (!_writable) return false;
    const std::string data(value);
    return win::RegSetValueExA(_keys[0], std::string(name).c_str(), 0, win::REG_SZ,
                               reinterpret_cast<const win::BYTE*>(data.c_str()),
                               static_cast<win::DWORD>(data.size() + 1)) == 0;
  }

  bool Delete(std::string_view name) override {
    if (!_writable) return false;
    const win::LSTATUS status = win::RegDeleteValueA(_keys[0], std::string(name).c_str());
    return status == 0 || status == 2;  // already absent
  }

 private:
  std::vector<win::HKEY> _keys;
  bool _writable;
};

}  // namespace

std::unique_ptr<KeyValues> OpenProgramSettings() {
  std::vector<win::HKEY> keys;
  win::HKEY key = 0;
  // The user's key is created when missing, so it comes first in _keys and takes the writes.
  if (win::RegCreateKeyExA(win::HKEY_CURRENT_USER, kProgramKey, 0, nullptr, 0, win::KEY_READ | win::KEY_WRITE,
                           nullptr, &key, nullptr) == 0)
    keys.push_back(key);
  // If both opens fail, _keys is empty: every read gives nothing and every change is refused.
  const bool writable = !keys.empty();
  // The machine's key is opened for reading only, as the fallback for reads.
  if (win::RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, kProgramKey, 0, win::KEY_READ, &key) == 0) keys.push_back(key);
  return std::make_unique<RegistryKeyValues>(std::move(keys), writable);
}

std::unique_ptr<KeyValues> OpenRunKey() {
  win::HKEY key = 0;
  // Gives nullptr when the key can be neither created nor opened, so callers must check.
  if (win::RegCreateKeyExA(win::HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, win::KEY_READ | win::KEY_WRITE, nullptr,
                           &key, nullptr) != 0)
    return nullptr;
  return std::make_unique<RegistryKeyValues>(std::vector<win::HKEY>{key}, true);
}

}  // namespace ui

#else
// Until the platform registry is built in, settings live for one run only.
namespace ui {

// Each call gets a new, empty store, so a value written through one object is not seen through
// another and is gone at exit.
std::unique_ptr<KeyValues> OpenProgramSettings() { return std::make_unique<MemoryKeyValues>(); }
std::unique_ptr<KeyValues> OpenRunKey() { return std::make_unique<MemoryKeyValues>(); }

}  // namespace ui
#endif
