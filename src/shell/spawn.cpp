/*
 * Starts a program with posix_spawn without waiting for it, passing the current environment and,
 * when a folder is given, changing into it in the child before exec. The child gets a process
 * group of its own and an empty signal mask.
 */
#include "shell/spawn.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace ui {

pid_t SpawnProgram(const std::vector<std::string>& argv, const std::string& folder) {
  if (argv.empty()) return 0;
  std::vector<char*> args;
  // posix_spawn takes char*, and these pointers stay valid only while `argv` lives, which spans
  // the call.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return 0;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The copy outlives us: its own process group, default signal mask.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  // A process group of 0 makes the child's own pid its group id.
  posix_spawnattr_setpgroup(&attr, 0);

  pid_t pid = 0;
  // An empty folder leaves the child in our current folder.
  bool ok = folder.empty() || posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()) == 0;
  if (ok) ok = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ) == 0;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return ok ? pid : 0;
}

}  // namespace ui
