// Starting the program at logon: the Run value in our registry, mirrored to
// an XDG autostart entry that the desktop reads.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "shell/key-values.h"

namespace ui {

inline constexpr std::string_view kAutorunValueName = "Ventaro Desktop";

// "$XDG_CONFIG_HOME/autostart/vntdesktop.desktop" (XDG_CONFIG_HOME defaults
// to ~/.config); empty when neither is known.
std::string AutostartEntryPath();

// The desktop entry that starts `program`; nothing when the path cannot be
// written into one (control characters).
std::optional<std::string> AutostartEntryText(const std::string& program);

// Enable writes "\"<installed path>\"" under the Run value and the desktop
// entry; disable removes both (already absent counts as done). False when
// the installed path is empty or either step failed.
bool SetAutorun(KeyValues& runKey, bool enable, const std::string& installedPath);

// The Run value exists (its content is not examined).
bool IsAutorunEnabled(const KeyValues& runKey);

}  // namespace ui
