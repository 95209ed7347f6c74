// The values of one settings key, as the shell reads and writes them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ui {

class KeyValues {
 public:
  virtual ~KeyValues() = default;
  virtual std::optional<uint32_t> ReadDword(std::string_view name) const = 0;
  virtual std::optional<std::string> ReadString(std::string_view name) const = 0;
  virtual bool Exists(std::string_view name) const = 0;
  virtual bool WriteDword(std::string_view name, uint32_t value) = 0;
  virtual bool WriteString(std::string_view name, std::string_view value) = 0;
  // Deleting a value that does not exist succeeds.
  virtual bool Delete(std::string_view name) = 0;
};

// Values held in memory (tests, and a key that cannot be opened).
class MemoryKeyValues : public KeyValues {
 public:
  std::optional<uint32_t> ReadDword(std::string_view name) const override;
  std::optional<std::string> ReadString(std::string_view name) const override;
  bool Exists(std::string_view name) const override;
  bool WriteDword(std::string_view name, uint32_t value) override;
  bool WriteString(std::string_view name, std::string_view value) override;
  bool Delete(std::string_view name) override;

  bool failWrites = false;  // makes every write and delete fail

 private:
  std::map<std::string, std::variant<uint32_t, std::string>, std::less<>> _values;
};

// The program's settings: HKEY_CURRENT_USER\Software\Kestova\Ventaro Desktop,
// read with a fall-back to the same key under HKEY_LOCAL_MACHINE, written to
// the current user's key (created when missing).
std::unique_ptr<KeyValues> OpenProgramSettings();

// HKEY_CURRENT_USER\Software\Microsoft\Windows\CurrentVersion\Run.
std::unique_ptr<KeyValues> OpenRunKey();

}  // namespace ui
