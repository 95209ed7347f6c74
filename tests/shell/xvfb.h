// Child processes for the system tests: a private X server on a display it
// picks itself, and programs started with their own environment.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace shelltest {

// Starts argv with `env` (empty: ours); fd `fdFor3` becomes the child's fd 3,
// and with `quiet` its standard error goes to /dev/null; `input` and `output`
// (when given) become its standard input and output.
inline pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int fdFor3 = -1,
                   bool quiet = false, int input = -1, int output = -1) {
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (fdFor3 >= 0) posix_spawn_file_actions_adddup2(&actions, fdFor3, 3);
  if (input >= 0) posix_spawn_file_actions_adddup2(&actions, input, 0);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, 1);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Xvfb on a free display (it writes the number it chose to fd 3); stopped
// by its pid. -noreset: without it the server resets when its last client
// leaves, and a program starting in that moment cannot open the display.
class Xvfb {
 public:
  Xvfb() {
    int fds[2];
    if (::pipe(fds) != 0) return;
    _pid = Spawn({"/usr/bin/Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                 {}, fds[1], true);  // it reports every display it finds taken
    ::close(fds[1]);
    char c;
    while (_pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') _display += c;
    ::close(fds[0]);
  }
  ~Xvfb() {
    if (_pid > 0) {
      ::kill(_pid, SIGTERM);
      ::waitpid(_pid, nullptr, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // The display number, empty when the server did not start.
  const std::string& display() const { return _display; }

 private:
  pid_t _pid = -1;
  std::string _display;
};

}  // namespace shelltest
