// The program's settings: values of the key
// HKEY_CURRENT_USER\Software\Kestova\Ventaro Desktop, falling back to the same
// key under HKEY_LOCAL_MACHINE (where an administrator sets defaults for all
// users). Writers write the user's key only.
//
// Names and texts are UTF-8. ReadSettingDword never converts through the
// ANSI code page, so the code page itself reads "AnsiCodePage" with it.
// Nothing read here is logged (the token key is among the settings).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace win {

constexpr std::string_view kProgramSettingsKey = "Software\\Kestova\\Ventaro Desktop";

// A REG_DWORD value; none when neither hive holds one of that type.
std::optional<DWORD> ReadSettingDword(std::string_view name, std::string_view key = kProgramSettingsKey);
// A REG_SZ or REG_EXPAND_SZ value without its terminating NUL (references
// are not expanded); none when neither hive holds one.
std::optional<std::string> ReadSettingString(std::string_view name, std::string_view key = kProgramSettingsKey);

// Write under HKEY_CURRENT_USER, creating the key; the Windows status.
LSTATUS WriteSettingDword(std::string_view name, DWORD value, std::string_view key = kProgramSettingsKey);
LSTATUS WriteSettingString(std::string_view name, std::string_view text, std::string_view key = kProgramSettingsKey);
LSTATUS DeleteSetting(std::string_view name, std::string_view key = kProgramSettingsKey);

}  // namespace win
