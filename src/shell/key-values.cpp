/*
 * Keeps a settings key in memory as a map from name to a DWORD or a string; reads check which kind
 * is stored, and failWrites makes every change refuse.
 */
#include "shell/key-values.h"

namespace ui {

std::optional<uint32_t> MemoryKeyValues::ReadDword(std::string_view name) const {
  auto it = _values.find(name);
  // A name holding a string reads as absent here, and one holding a DWORD reads as absent in
  // ReadString; Exists ignores the kind.
  if (it == _values.end() || !std::holds_alternative<uint32_t>(it->second)) return std::nullopt;
  return std::get<uint32_t>(it->second);
}

std::optional<std::string> MemoryKeyValues::ReadString(std::string_view name) const {
  auto it = _values.find(name);
  if (it == _values.end() || !std::holds_alternative<std::string>(it->second)) return std::nullopt;
  return std::get<std::string>(it->second);
}

bool MemoryKeyValues::Exists(std::string_view name) const { return _values.find(name) != _values.end(); }

bool MemoryKeyValues::WriteDword(std::string_view name, uint32_t value) {
  if (failWrites) return false;
  // insert_or_assign replaces a value of either kind, so a DWORD written over a string changes its
  // type.
  _values.insert_or_assign(std::string(name), value);
  return true;
}

bool MemoryKeyValues::WriteString(std::string_view name, std::string_view value) {
  if (failWrites) return false;
  _values.insert_or_assign(std::string(name), std::string(value));
  return true;
}

bool MemoryKeyValues::Delete(std::string_view name) {
  if (failWrites) return false;
  auto it = _values.find(name);
  if (it != _values.end()) _values.erase(it);
  return true;
}

}  // namespace ui
