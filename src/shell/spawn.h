// Starting a program of our own (the relaunched copy) without waiting.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ui {

// Starts argv[0] with `argv` in `folder`; the child keeps our standard
// streams and nothing else (every other descriptor is close-on-exec).
// Returns the child's pid, or 0 when it could not be started.
pid_t SpawnProgram(const std::vector<std::string>& argv, const std::string& folder);

}  // namespace ui
