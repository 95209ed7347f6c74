/*
 * Fills ShellSettings from stored key values and writes the three log values back. Any value that
 * ReadDword or ReadString cannot supply takes the default given in its value_or.
 */
#include "shell/shell-settings.h"

namespace ui {

ShellSettings ReadShellSettings(const KeyValues& key) {
  ShellSettings settings;
  settings.logLevel = static_cast<int32_t>(key.ReadDword("LogLevel").value_or(1));
  settings.logOnFile = key.ReadDword("LogOnFile").value_or(0) != 0;
  settings.logFileName = key.ReadString("LogFileName").value_or(std::string());
  // The cast keeps only the low 16 bits, e.g. a stored 70000 becomes 4464.
  settings.startPort = static_cast<uint16_t>(key.ReadDword("StartPort").value_or(8081));
  // The default end follows the start actually read: StartPort 9000 gives 9019, and 65530 wraps
  // around to 13.
  const uint16_t defaultEnd = static_cast<uint16_t>(settings.startPort + 19);
  settings.endPort = static_cast<uint16_t>(key.ReadDword("EndPort").value_or(defaultEnd));
  return settings;
}

void WriteLogSettings(KeyValues& key, int32_t logLevel, bool logOnFile, const std::string& logFileName) {
  key.WriteDword("LogLevel", static_cast<uint32_t>(logLevel));
  key.WriteDword("LogOnFile", logOnFile ? 1 : 0);
  key.WriteString("LogFileName", logFileName);
}

}  // namespace ui
