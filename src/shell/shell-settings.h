// The settings the shell reads at start and writes back at exit.
#pragma once

#include <cstdint>
#include <string>

#include "shell/key-values.h"

namespace ui {

struct ShellSettings {
  int32_t logLevel = 1;       // "LogLevel", taken as read
  bool logOnFile = false;     // "LogOnFile"
  std::string logFileName;    // "LogFileName"
  uint16_t startPort = 8081;  // "StartPort", low 16 bits
  uint16_t endPort = 8100;    // "EndPort", low 16 bits; default StartPort + 19
};

// Values that cannot be read take their defaults.
ShellSettings ReadShellSettings(const KeyValues& key);

// Writes "LogLevel", "LogOnFile" and "LogFileName"; the results are not checked.
void WriteLogSettings(KeyValues& key, int32_t logLevel, bool logOnFile, const std::string& logFileName);

}  // namespace ui
