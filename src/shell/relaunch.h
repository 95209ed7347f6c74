// The relaunch from a private copy of the installed folder.
//
// The program never serves from its installed folder: it copies the
// executable and the plain files beside it into "vntDesktop_<pid>" under the
// user's private base folder and starts the copy there, so the installed
// files can be replaced while it runs.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace ui {

inline constexpr std::string_view kCopyFolderPrefix = "vntDesktop_";

// The path of the running executable (/proc/self/exe), empty when unknown.
std::string RunningExecutablePath();

// True when a running process executes a file inside `folder`.
bool IsFolderInUse(const std::string& folder);

// Removes every "vntDesktop_*" folder of `base` with all its content, never
// following a symlink; a folder whose program still runs is kept, and so is
// anything that is not a real directory. Failures are ignored.
void RemoveOldCopies(const std::string& base);

// Creates "<base>/vntDesktop_<pid>" (exclusively, mode 0700) and copies the
// executable and every non-hidden regular file of its folder into it.
// Returns the copy's executable path; nothing when the folder or the
// executable could not be made (other files that fail are skipped).
std::optional<std::string> MakeRelaunchCopy(const std::string& installedExe, const std::string& base, pid_t pid);

// The copy's arguments: its path, "--lognetop" when asked, "--reloaded" and
// the installed path.
std::vector<std::string> RelaunchArguments(const std::string& copyExe, const std::string& installedExe,
                                           bool logNetOp);

// The whole relaunch: removes old copies, waits `seconds`, copies and starts
// the copy in its folder. Returns the copy's pid, 0 when the copy was made
// but could not be started, -1 when no copy could be made.
int RelaunchFromCopy(const std::string& installedExe, unsigned seconds, bool logNetOp);

}  // namespace ui
