/*
 * Makes a private copy of the installed program folder under a per-user base folder and starts the
 * program from that copy. RelaunchFromCopy drives the sequence: it first clears earlier copy
 * folders whose program no longer runs, then optionally sleeps, builds a new copy with
 * MakeRelaunchCopy and CopyFileInto, and finally spawns the copy with RelaunchArguments in its own
 * folder. IsFolderInUse decides which old folders are still live by scanning the /proc/<pid>/exe
 * link of every process. The copy folder's name ends with the current pid, so a leftover folder
 * with the same name makes the relaunch fail rather than be reused.
 */
#include "shell/relaunch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "shell/private-folder.h"
#include "win/process.h"

namespace ui {
namespace {

namespace fs = std::filesystem;

std::string ReadLink(const std::string& path) {
  char buffer[4096];
  // readlink does not add a terminating NUL, so the string is built from the returned length; an
  // error (-1) or 0 gives the empty string that callers treat as unknown.
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Copies the regular file `from` to `name` inside the folder `dirFd`. The
// target is created exclusively and never through a symlink.
bool CopyFileInto(const std::string& from, int dirFd, const std::string& name) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  struct stat st {};
  // The check uses fstat on the open descriptor rather than the path, so it applies to the very
  // file that will be read; directories, devices and sockets are refused.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  // O_EXCL makes an existing name fail instead of being overwritten, and O_NOFOLLOW refuses a
  // symlink at that name; only the owner bits of the source mode are kept, e.g. 0755 becomes 0700.
  const int out = ::openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           st.st_mode & 0700);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A read of 0 is end of file and counts as success; a negative read that is not EINTR is a
      // failure.
      ok = n == 0;
      break;
    }
    // Short writes continue from `done` until the whole chunk is out; a write of 0 or an error
    // other than EINTR stops the copy.
    for (ssize_t done = 0; done < n && ok;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  // A failing close also counts as a failed copy, since a write error can surface only at close.
  if (::close(out) != 0) ok = false;
  // A failed copy removes its partial target, so the folder never holds a truncated file under the
  // real name.
  if (!ok) ::unlinkat(dirFd, name.c_str(), 0);
  return ok;
}

}  // namespace

std::string RunningExecutablePath() { return ReadLink("/proc/self/exe"); }

bool IsFolderInUse(const std::string& folder) {
  // The trailing slash keeps "/b/vntDesktop_12" from matching an executable in
  // "/b/vntDesktop_123/".
  const std::string prefix = folder + "/";
  DIR* proc = ::opendir("/proc");
  if (!proc) return false;
  bool inUse = false;
  while (dirent* entry = ::readdir(proc)) {
    const char* name = entry->d_name;
    // Only entries that start with a digit are process ids; a process whose exe link cannot be
    // read gives an empty path and does not count as a user.
    if (*name < '0' || *name > '9') continue;
    if (ReadLink(std::string("/proc/") + name + "/exe").starts_with(prefix)) {
      inUse = true;
      break;
    }
  }
  ::closedir(proc);
  return inUse;
}

void RemoveOldCopies(const std::string& base) {
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kCopyFolderPrefix)) continue;
    // symlink_status: a link named like a copy is not a copy.
    if (!fs::is_directory(it->symlink_status(ec)) || ec) continue;
    if (IsFolderInUse(it->path().string())) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);  // removes links, never follows them
  }
}

std::optional<std::string> MakeRelaunchCopy(const std::string& installedExe, const std::string& base, pid_t pid) {
  std::error_code ec;
  // An absolute path makes parent_path name the install folder even for a relative argument; a
  // path without a filename part is refused.
  const fs::path exe = fs::absolute(installedExe, ec);
  if (ec || !exe.has_filename()) return std::nullopt;
  const std::string exeName = exe.filename().string();
  const std::string folder = base + "/" + std::string(kCopyFolderPrefix) + std::to_string(pid);
  // mkdir fails when the folder already exists, so a folder left behind by an earlier process with
  // the same pid is never reused.
  if (::mkdir(folder.c_str(), 0700) != 0) return std::nullopt;
  // All later files are created through this descriptor with openat, so they land in the folder
  // just made even if its path is swapped afterwards.
  const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) return std::nullopt;

  std::optional<std::string> copy;
  if (CopyFileInto(exe.string(), dirFd, exeName)) {
    copy = folder + "/" + exeName;
    for (fs::directory_iterator it(exe.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // Hidden names and the executable itself are skipped. Because status follows links, a
      // symlink to a regular file is copied as its target's content, and a failure on any other
      // file is ignored.
      if (name.starts_with(".") || name == exeName) continue;
      std::error_code statError;
      if (fs::is_regular_file(it->status(statError))) CopyFileInto(it->path().string(), dirFd, name);
    }
  }
  ::close(dirFd);
  return copy;
}

std::vector<std::string> RelaunchArguments(const std::string& copyExe, const std::string& installedExe,
                                           bool logNetOp) {
  std::vector<std::string> args{copyExe};
  if (logNetOp) args.emplace_back("--lognetop");
  args.emplace_back("--reloaded");
  args.push_back(installedExe);
  return args;
}

int RelaunchFromCopy(const std::string& installedExe, unsigned seconds, bool logNetOp) {
  const auto base = PrivateBaseFolder();
  // Old copies are cleared before the wait and even when a later step fails.
  if (base) RemoveOldCopies(*base);
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::seconds(seconds));
  if (!base || installedExe.empty()) return -1;
  const auto copy = MakeRelaunchCopy(installedExe, *base, ::getpid());
  if (!copy) return -1;
  std::error_code ec;
  // The installed path is passed on as an absolute path because the copy starts in a different
  // working folder.
  const std::string installed = fs::absolute(installedExe, ec).string();
  const std::string folder = fs::path(*copy).parent_path().string();
  // The copy keeps our standard streams, so its log reaches the same terminal.
  pid_t pid = win::SpawnDetached(RelaunchArguments(*copy, installed, logNetOp),
                                 {.folder = folder.c_str(), .keepStdStreams = true});
  if (pid <= 0) return -1;
  win::ReapInBackground(pid);
  return static_cast<int>(pid);
}

}  // namespace ui
