// The shell's settings keys over the platform registry.
#include <utility>

#include "platform/settings.h"
#include "shell/key-values.h"

namespace ui {
namespace {

constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// A key of the program's settings: read from the user's key, else the
// machine's; written to the user's.
class SettingsKeyValues : public KeyValues {
 public:
  explicit SettingsKeyValues(std::string_view key) : _key(key) {}

  std::optional<uint32_t> ReadDword(std::string_view name) const override {
    return win::ReadSettingDword(name, _key);
  }
  std::optional<std::string> ReadString(std::string_view name) const override {
    return win::ReadSettingString(name, _key);
  }
  bool Exists(std::string_view name) const override {
    return ReadDword(name).has_value() || ReadString(name).has_value();
  }
  bool WriteDword(std::string_view name, uint32_t value) override {
    return win::WriteSettingDword(name, value, _key) == 0;
  }
  bool WriteString(std::string_view name, std::string_view value) override {
    return win::WriteSettingString(name, value, _key) == 0;
  }
  bool Delete(std::string_view name) override {
    const win::LSTATUS status = win::DeleteSetting(name, _key);
    return status == 0 || status == 2;  // already absent
  }

 protected:
  std::string_view _key;
};

// The Run key: only the user's own entry counts, as only it can be removed.
class RunKeyValues : public SettingsKeyValues {
 public:
  RunKeyValues() : SettingsKeyValues(kRunKey) {}

  bool Exists(std::string_view name) const override {
    win::HKEY key = 0;
    if (win::RegOpenKeyExA(win::HKEY_CURRENT_USER, std::string(_key).c_str(), 0, win::KEY_QUERY_VALUE, &key) != 0)
      return false;
    const bool found = win::RegQueryValueExA(key, std::string(name).c_str(), nullptr, nullptr, nullptr, nullptr) == 0;
    win::RegCloseKey(key);
    return found;
  }
};

}  // namespace

std::unique_ptr<KeyValues> OpenProgramSettings() {
  return std::make_unique<SettingsKeyValues>(win::kProgramSettingsKey);
}

std::unique_ptr<KeyValues> OpenRunKey() { return std::make_unique<RunKeyValues>(); }

}  // namespace ui
