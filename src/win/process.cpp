/*
 * Starts child processes through posix_spawnp. RunProcess trims the command and cuts it to a
 * length. It either passes the result to an interpreter as one argument or splits it into
 * arguments with backslash and quote rules. It then waits for the exit status or leaves a detached
 * thread to collect it. SpawnDetached runs a given argument vector through the same Spawn.
 * Failures return as codes from ErrnoToWinError, with both not-found codes folded into
 * kRunNotFound.
 */
#include "win/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "platform/winerror.h"
#include "platform/wintypes.h"
#include "util/log.h"

extern char** environ;

namespace win {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Byte length of the first `chars` UTF-8 characters of `text`.
size_t Utf8Prefix(std::string_view text, size_t chars) {
  // Counts a character at each byte that is not a continuation byte (10xxxxxx): "héllo" with 2
  // gives 3, the bytes of "hé".
  size_t i = 0;
  for (size_t n = 0; i < text.size() && n < chars; ++n) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return i;
}

struct SpawnOptions {
  bool inheritHandles = false;
  bool keepStdStreams = false;
  const char* folder = nullptr;
  const char* stdinPath = nullptr;
};

// posix_spawnp with the child's descriptors and signals set up; 0 or an errno.
int Spawn(const std::vector<std::string>& args, const SpawnOptions& options, pid_t* pid) {
  if (args.empty() || args[0].empty()) return ENOENT;
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);

  // A fresh signal state and a session of its own, like a new console.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  // Unless descriptors are inherited, the child keeps only 0 to 2 and every descriptor from 3 up
  // is closed. Those three go to /dev/null (stdin from stdinPath when given), or stay the parent's
  // with keepStdStreams.
  if (!options.inheritHandles) {
    if (!options.keepStdStreams) {
      posix_spawn_file_actions_addopen(&actions, 0, options.stdinPath ? options.stdinPath : "/dev/null",
                                       O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  }
  if (options.folder && *options.folder) posix_spawn_file_actions_addchdir_np(&actions, options.folder);

  // posix_spawnp searches PATH when argv[0] has no slash, and its result (0 or an errno) is
  // returned as it is.
  int err = posix_spawnp(pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return err;
}

int32_t SpawnFailure(int err) {
  DWORD code = ErrnoToWinError(err);
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return kRunNotFound;
  return static_cast<int32_t>(code);
}

}  // namespace

// Trims spaces and tabs at both ends, prepends the prefix, and cuts the whole line to `size` UTF-8
// characters, so the prefix counts against the limit.
std::string BuildCommandLine(std::string_view command, size_t size, std::string_view prefix) {
  while (!command.empty() && IsBlank(command.front())) command.remove_prefix(1);
  while (!command.empty() && IsBlank(command.back())) command.remove_suffix(1);
  std::string line(prefix);
  line.append(command);
  line.resize(Utf8Prefix(line, size));
  return line;
}

std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i == line.size()) return args;

  // The program name: no backslash rules, quotes only group.
  std::string program;
  // A quoted program name runs to the next quote, or to the end when unclosed, and keeps its
  // backslashes.
  if (line[i] == '"') {
    size_t end = line.find('"', i + 1);
    if (end == std::string_view::npos) end = line.size();
    program.assign(line.substr(i + 1, end - i - 1));
    i = end < line.size() ? end + 1 : end;
  } else {
    size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    program.assign(line.substr(start, i - start));
  }
  args.push_back(std::move(program));

  std::string current;
  bool inArg = false;
  bool quoted = false;
  while (i < line.size()) {
    char c = line[i];
    if (IsBlank(c) && !quoted) {
      // Unquoted blanks end an argument; a run of blanks gives no empty arguments.
      if (inArg) args.push_back(std::move(current)), current.clear();
      inArg = false;
      ++i;
      continue;
    }
    inArg = true;
    // Backslashes are literal unless a quote follows. Before a quote, 2n backslashes give n and
    // the quote is then read as quoting; 2n+1 give n and a literal quote.
    if (c == '\\') {
      size_t count = 0;
      while (i < line.size() && line[i] == '\\') ++count, ++i;
      if (i < line.size() && line[i] == '"') {
        current.append(count / 2, '\\');
        if (count % 2) {
          current.push_back('"');
          ++i;
        }
      } else {
        current.append(count, '\\');
      }
      continue;
    }
    if (c == '"') {
      // A run of quotes: each third one is a literal quote; the others toggle.
      size_t count = 0;
      while (i < line.size() && line[i] == '"') ++count, ++i;
      // Outside quotes the first quote opens. Inside quotes a run of three quotes adds one literal
      // quote and stays quoted, a run of two ends quoting and adds one quote, and a lone quote
      // closes.
      size_t toggles = quoted ? 0 : 1;  // the opening quote when outside
      size_t rest = count - toggles;
      if (!quoted) quoted = true;
      // Inside quotes: "" closes and reopens, a third quote is literal.
      current.append(rest / 3, '"');
      size_t left = rest % 3;
      if (left == 1) quoted = false;
      else if (left == 2) quoted = false, current.push_back('"');
      continue;
    }
    current.push_back(c);
    ++i;
  }
  // A bare "" still yields an empty argument, because it sets inArg.
  if (inArg) args.push_back(std::move(current));
  return args;
}

// The first matching flag in this order wins; no flag gives SW_SHOWNORMAL.
int ShowModeFromFlags(uint32_t flags) {
  if (flags & kRunMaximized) return SW_SHOWMAXIMIZED;
  if (flags & kRunMinimizedNoActivate) return SW_SHOWMINNOACTIVE;
  if (flags & kRunHidden) return SW_HIDE;
  if (flags & kRunShowNoActivate) return SW_SHOW;
  return SW_SHOWNORMAL;
}

std::string InterpreterPrefix() {
  const char* comspec = std::getenv("COMSPEC");
  if (comspec && *comspec) return std::string(comspec) + " /C ";
  return "/bin/sh -c ";
}

int32_t RunProcess(const char* command, int showMode, int32_t* exitCode, const char* folder, bool wait,
                   bool inheritHandles, bool useInterpreter) {
  // Cleared first, so every early return leaves 0 in exitCode.
  if (exitCode) *exitCode = 0;
  if (!command) return kRunNoCommand;

  std::vector<std::string> args;
  if (useInterpreter) {
    // The interpreter gets the rest of the line as its one command argument,
    // as a command interpreter reads its own command line.
    const char* comspec = std::getenv("COMSPEC");
    // BuildCommandLine caps prefix plus command at kMaxCommandLine characters, and the prefix is
    // then stripped, leaving the command text as the interpreter's single argument.
    std::string prefix = InterpreterPrefix();
    std::string line = BuildCommandLine(command, kMaxCommandLine, prefix);
    std::string rest = line.size() > prefix.size() ? line.substr(prefix.size()) : std::string();
    if (comspec && *comspec) args = {comspec, "/C", rest};
    else args = {"/bin/sh", "-c", rest};
  } else {
    args = SplitCommandLine(BuildCommandLine(command, kMaxCommandLine));
  }
  if (args.empty()) return kRunNoCommand;

  SpawnOptions options;
  options.inheritHandles = inheritHandles;
  options.folder = folder;
  pid_t pid = -1;
  if (int err = Spawn(args, options, &pid)) return SpawnFailure(err);
  VNT_LOG(util::kLogTrace, "started process %d (show mode %d)", static_cast<int>(pid), showMode);

  if (!wait) {
    // A detached thread collects the exit, so the child does not remain a zombie.
    ReapInBackground(pid);
    return 0;
  }
  int status = 0;
  if (!WaitForExit(pid, &status)) return kRunWaitFailed;
  if (WIFEXITED(status)) {
    if (exitCode) *exitCode = WEXITSTATUS(status);
    return 0;
  }
  if (WIFSIGNALED(status)) {
    // A death by signal is reported as 128 plus the signal number, so SIGKILL (9) gives 137.
    if (exitCode) *exitCode = 128 + WTERMSIG(status);
    return 0;
  }
  return kRunNoExitCode;
}

int32_t RunProcessWithFlags(const char* command, uint32_t flags) {
  int32_t exitCode = 0;
  bool wait = !(flags & kRunNoWait);
  int32_t result = RunProcess(command, ShowModeFromFlags(flags), &exitCode, nullptr, wait,
                              (flags & kRunInheritHandles) != 0, (flags & kRunInterpreter) != 0);
  if (result != 0) return result;
  // A run error and the child's exit code share this return value; without waiting, success gives
  // 0.
  return wait ? exitCode : 0;
}

pid_t SpawnDetached(const std::vector<std::string>& argv, const DetachedSpawn& how) {
  SpawnOptions options;
  options.stdinPath = how.stdinPath;
  options.folder = how.folder;
  options.keepStdStreams = how.keepStdStreams;
  pid_t pid = -1;
  if (int err = Spawn(argv, options, &pid)) {
    // Reports the spawn error through errno with -1. Descriptors from 3 up are always closed in
    // the child here, because inheritHandles stays false.
    errno = err;
    return -1;
  }
  return pid;
}

bool WaitForExit(pid_t pid, int* status) {
  for (;;) {
    // Retries only when a signal interrupted waitpid; any other failure, such as an already
    // collected child, returns false.
    if (waitpid(pid, status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

void ReapInBackground(pid_t pid) {
  if (pid <= 0) return;
  std::thread([pid] {
    int status = 0;
    WaitForExit(pid, &status);
  }).detach();
}

}  // namespace win
