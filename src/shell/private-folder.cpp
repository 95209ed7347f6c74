/*
 * Finds or makes a directory that only this user can enter. Each check opens the path without
 * following a final symlink and runs fstat on the opened descriptor, so the object checked is the
 * one that was opened.
 */
#include "shell/private-folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/tempfile.h"

namespace ui {
namespace {

// Opens a directory without following a symlink in its last component.
int OpenFolder(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

bool IsPrivateFolder(const std::string& path) {
  const int fd = OpenFolder(path);
  if (fd < 0) return false;
  struct stat st {};
  // 077 selects the group and other bits: mode 0750 fails, 0700 passes.
  const bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
  ::close(fd);
  return ok;
}

bool EnsurePrivateFolder(const std::string& path) {
  // EEXIST goes on to the checks, as the existing entry may be a file, a symlink or another user's
  // directory.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  const int fd = OpenFolder(path);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid();
  if (ok && (st.st_mode & 077) != 0) ok = ::fchmod(fd, 0700) == 0;
  ::close(fd);
  return ok;
}

std::optional<std::string> PrivateBaseFolder() {
  std::string folder = win::TemporaryFolder() + "/vntdesktop-" + std::to_string(::geteuid());
  if (!EnsurePrivateFolder(folder)) return std::nullopt;
  return folder;
}

std::optional<std::string> PrivateRuntimeFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Used only when the path is absolute and passes IsPrivateFolder; otherwise the per-uid folder
  // is made or reused.
  if (runtime && *runtime == '/' && IsPrivateFolder(runtime)) return std::string(runtime);
  return PrivateBaseFolder();
}

}  // namespace ui
