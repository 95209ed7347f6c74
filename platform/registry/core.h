// The registry's handle layer in UTF-8 names, under the A and W functions
// and the settings. It never converts through the ANSI code page, so the code
// page may itself read its setting from here. Internal to the platform layer.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry/hive.h"
#include "platform/registry/registry.h"

namespace win::reg {

LSTATUS OpenKey(HKEY parent, std::string_view path, REGSAM sam, HKEY* result);
LSTATUS CreateKey(HKEY parent, std::string_view path, std::string_view keyClass, REGSAM sam, HKEY* result,
                  DWORD* disposition);
LSTATUS CloseKey(HKEY key);
LSTATUS DeleteKey(HKEY parent, std::string_view path);
LSTATUS QueryValue(HKEY key, std::string_view name, StoredValue* value);
LSTATUS SetValue(HKEY key, std::string_view name, const StoredValue& value);
LSTATUS DeleteValue(HKEY key, std::string_view name);
LSTATUS EnumKey(HKEY key, DWORD index, std::string* name);
LSTATUS EnumValue(HKEY key, DWORD index, std::string* name, StoredValue* value);
// Every sub-key (in enumeration order) and value of a key, read at once, so
// a computed key is read once. Needs KEY_QUERY_VALUE and KEY_ENUMERATE_SUB_KEYS.
LSTATUS ListKey(HKEY key, std::vector<std::string>* subkeys, std::vector<std::pair<std::string, StoredValue>>* values);

// Reads a value of `path` under `root` in one step (open, query, close).
LSTATUS ReadValue(HKEY root, std::string_view path, std::string_view name, StoredValue* value);
// Writes a value of `path` under `root`, creating the key (create, set, close).
LSTATUS WriteValue(HKEY root, std::string_view path, std::string_view name, const StoredValue& value);

// True for the string types whose data the A and W forms convert.
inline bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Where the hives live (see registry.h): the user and machine hive files.
std::string UserHivePath();
std::string MachineHivePath();

}  // namespace win::reg
