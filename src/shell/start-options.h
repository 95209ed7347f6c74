// The command-line options of a start, read without side effects.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ui {

// Options that do their work at once, in the order they were given.
enum class StartCommand { kEnableAutorun, kDisableAutorun, kKillAll, kStopAll, kClean };

struct StartOptions {
  std::vector<StartCommand> commands;
  bool endsStart = false;     // the last command ends the start
  bool reloaded = false;      // a relaunched copy
  std::optional<std::string> installedPath;  // the "--reloaded" value
  long waitSeconds = 0;
  bool restarted = false;     // a spare instance
  bool logNetOp = false;
};

// Reads the arguments after the program name. Matching is exact and
// case-sensitive, unknown arguments are ignored, and reading stops at the
// first option that ends the start ("--disabled", "--killall", "--stopall",
// "--clean").
StartOptions ParseStartOptions(std::span<const std::string> args);

}  // namespace ui
