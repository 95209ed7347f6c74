/*
 * Walks the arguments once and records flags and commands into StartOptions. A command that ends
 * the start is recorded and stops the scan, so "--enabled --killall --lognetop" gives
 * kEnableAutorun then kKillAll, and logNetOp stays false.
 */
#include "shell/start-options.h"

#include <cstdlib>
#include <string_view>

namespace ui {

StartOptions ParseStartOptions(std::span<const std::string> args) {
  StartOptions options;
  auto endWith = [&options](StartCommand command) {
    options.commands.push_back(command);
    options.endsStart = true;
  };
  for (size_t i = 0; i < args.size() && !options.endsStart; ++i) {
    const std::string_view arg = args[i];
    const bool hasNext = i + 1 < args.size();
    if (arg == "--enabled") {
      options.commands.push_back(StartCommand::kEnableAutorun);
    } else if (arg == "--disabled") {
      endWith(StartCommand::kDisableAutorun);
    } else if (arg == "--killall") {
      endWith(StartCommand::kKillAll);
    } else if (arg == "--stopall") {
      endWith(StartCommand::kStopAll);
    } else if (arg == "--reloaded") {
      options.reloaded = true;
      // The next argument is the installed path only when it is no option,
      // so "--reloaded --restarted" keeps the spare flag.
      if (hasNext && !args[i + 1].starts_with("--")) options.installedPath = args[++i];
    } else if (arg == "--wait") {
      if (hasNext) {
        // The number is consumed only when it is positive: after "--wait 0" or "--wait x" the next
        // argument is read as an option again, while "--wait -5" stores -5 and leaves "-5" to be
        // ignored as unknown.
        options.waitSeconds = std::strtol(args[i + 1].c_str(), nullptr, 10);
        if (options.waitSeconds > 0) ++i;
      }
    } else if (arg == "--restarted") {
      options.restarted = true;
    } else if (arg == "--clean") {
      endWith(StartCommand::kClean);
    } else if (arg == "--lognetop") {
      options.logNetOp = true;
    }
  }
  return options;
}

}  // namespace ui
