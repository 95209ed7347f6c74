// The process launcher: runs a Windows-style command line as a Linux process.
//
// A command line is one text (UTF-8 here) split into argv by the Windows
// quoting rules; the program is looked up on PATH when it has no slash. The
// child gets no descriptor of ours unless handles are inherited (every
// descriptor we open is close-on-exec, and without inheritance the child's
// standard streams are /dev/null and everything above them is closed). The
// child starts in a session of its own, as a program with a new console would.
//
// Results (signed 32-bit, as the client sees them): 0 success; -1 no command
// line or the wait failed; -3 the exit code could not be read; -4 the program
// was not found; any other failure to start is its Windows error number.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace win {

// Flags word of a launch request (u16 on the wire).
enum : uint32_t {
  kRunNoWait = 0x0001,
  kRunMaximized = 0x0004,
  kRunMinimizedNoActivate = 0x0008,
  kRunShowNoActivate = 0x0010,
  kRunHidden = 0x0020,
  kRunInterpreter = 0x0040,
  kRunInheritHandles = 0x0100,
};

// Windows show commands.
enum : int {
  SW_HIDE = 0,
  SW_SHOWNORMAL = 1,
  SW_SHOWMAXIMIZED = 3,
  SW_SHOW = 5,
  SW_SHOWMINNOACTIVE = 7,
};

// Longest command line a launch passes on, in characters.
constexpr size_t kMaxCommandLine = 1024;

enum : int32_t {
  kRunNoCommand = -1,
  kRunWaitFailed = -1,
  kRunNoExitCode = -3,
  kRunNotFound = -4,
};

// The prefix and the command without its leading and trailing blanks and tabs,
// the whole cut to `size` characters (a character is one UTF-8 sequence).
std::string BuildCommandLine(std::string_view command, size_t size, std::string_view prefix = {});

// Splits a command line into arguments the way Windows programs do: the
// program name ends at the closing quote or the first blank; in the arguments
// 2n backslashes before a quote give n backslashes and toggle quoting, 2n+1
// give n backslashes and a literal quote, and three quotes in a row a literal
// quote.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// The show mode that a flags word asks for (first of maximised, minimised,
// hidden, no-activate; otherwise normal). Linux gives the new window no show
// command; the value is kept for the log.
int ShowModeFromFlags(uint32_t flags);

// The interpreter prefix of kRunInterpreter: "%COMSPEC% /C " when COMSPEC is
// set, else "/bin/sh -c " (there is no COMMAND.COM here).
std::string InterpreterPrefix();

// Starts `command` (absent: -1). With `wait`, waits for its end and stores its
// exit code in *exitCode (128 + the signal number when a signal ended it).
// `folder` absent or empty keeps the current folder.
int32_t RunProcess(const char* command, int showMode, int32_t* exitCode, const char* folder, bool wait,
                   bool inheritHandles, bool useInterpreter);

// RunProcess with the settings of a flags word and no folder: its failure, else
// the exit code when it waited, else 0.
int32_t RunProcessWithFlags(const char* command, uint32_t flags);

// How SpawnDetached starts a program: in `folder` (null: ours), with standard
// streams on /dev/null (stdin from `stdinPath` when given) unless
// `keepStdStreams` hands it ours.
struct DetachedSpawn {
  const char* stdinPath = nullptr;
  const char* folder = nullptr;
  bool keepStdStreams = false;
};

// Starts argv[0] (looked up on PATH) in a session of its own with no other
// descriptors of ours. Returns the pid, or -1 with errno set.
pid_t SpawnDetached(const std::vector<std::string>& argv, const DetachedSpawn& how = {});

// Waits for the end of child `pid` (through interruptions by signals) and
// stores its wait status; false when it cannot be waited for.
bool WaitForExit(pid_t pid, int* status);

// Collects the exit status of a child that nobody waits for, so it leaves no
// zombie behind.
void ReapInBackground(pid_t pid);

}  // namespace win
