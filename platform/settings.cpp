/*
 * Program settings are read through the registry layer, the user's hive first and then the
 * machine's, and are written or deleted in the user's hive only. DWORDs are stored as four
 * little-endian bytes. Strings are written as UTF-16 with a terminating NUL and read back as UTF-8
 * from wide or ANSI storage.
 */
#include "platform/settings.h"

#include <cstring>

#include "platform/codepage.h"
#include "platform/registry/core.h"
#include "platform/winerror.h"

namespace win {

namespace {

// The value from HKCU, else from HKLM.
std::optional<reg::StoredValue> ReadSetting(std::string_view key, std::string_view name) {
  // Any failing status from HKCU, not only a missing value, moves the lookup on to HKLM.
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    reg::StoredValue value;
    if (reg::ReadValue(root, key, name, &value) == ERROR_SUCCESS) return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<DWORD> ReadSettingDword(std::string_view name, std::string_view key) {
  auto value = ReadSetting(key, name);
  // A value of another type or size counts as absent. Once HKCU holds the name, a wrong type there
  // does not fall back to HKLM.
  if (!value || value->type != REG_DWORD || value->data.size() != 4) return std::nullopt;
  const auto* b = reinterpret_cast<const uint8_t*>(value->data.data());
  // Little-endian: the bytes 01 02 03 04 give 0x04030201. b[3] is widened before its shift so its
  // top bit does not pass through int.
  return static_cast<DWORD>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<DWORD>(b[3]) << 24));
}

std::optional<std::string> ReadSettingString(std::string_view name, std::string_view key) {
  auto value = ReadSetting(key, name);
  if (!value || (value->type != REG_SZ && value->type != REG_EXPAND_SZ)) return std::nullopt;
  std::string text;
  if (value->wide) {
    // Halving the byte count drops an odd trailing byte.
    std::u16string wide(value->data.size() / 2, u'\0');
    std::memcpy(wide.data(), value->data.data(), wide.size() * 2);
    text = WideToUtf8(wide);
  } else {
    text = AnsiToUtf8(value->data);
  }
  // Everything from the first NUL on is cut, so a stored terminator or any text after it is
  // dropped.
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

LSTATUS WriteSettingDword(std::string_view name, DWORD value, std::string_view key) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  return reg::WriteValue(HKEY_CURRENT_USER, key, name, {REG_DWORD, bytes, false});
}

LSTATUS WriteSettingString(std::string_view name, std::string_view text, std::string_view key) {
  std::u16string wide = Utf8ToWide(text);
  wide.push_back(u'\0');
  std::string bytes(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  return reg::WriteValue(HKEY_CURRENT_USER, key, name, {REG_SZ, bytes, true});
}

LSTATUS DeleteSetting(std::string_view name, std::string_view key) {
  HKEY opened = 0;
  LSTATUS status = reg::OpenKey(HKEY_CURRENT_USER, key, KEY_SET_VALUE, &opened);
  if (status != ERROR_SUCCESS) return status;
  status = reg::DeleteValue(opened, name);
  reg::CloseKey(opened);
  return status;
}

}  // namespace win
