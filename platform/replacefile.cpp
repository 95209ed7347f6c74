// Files replaced whole through a temporary file beside the target.
#include "platform/replacefile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/winerror.h"

namespace win {

namespace {

constexpr char kTemporaryPrefix[] = ".vnt-";
constexpr int kRandomLength = 6;
constexpr int kAttempts = 100;

bool IsReadOnly(const struct stat& st) { return S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR); }

// The folder part of a path with its separator ("" for a bare name).
std::string FolderPrefix(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A new file of a short random name in `folder`: O_EXCL, so that the name
// cannot be a link or someone else's file; mode 0666 less the umask, as any
// new file of the user's.
int CreateUnique(const std::string& folder, std::string* path) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    unsigned char random[kRandomLength];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
    std::string name = folder + kTemporaryPrefix;
    for (unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      *path = std::move(name);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

DWORD CheckReplaceable(const std::string& target) {
  struct stat st;
  DWORD result = ERROR_SUCCESS;
  if (stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode) || IsReadOnly(st)) result = ERROR_ACCESS_DENIED;
  } else if (errno != ENOENT) {
    result = ErrnoToWinError(errno);
  }
  SetLastError(result);
  return result;
}

bool IsReadOnlyFile(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !IsReadOnly(st)) return false;
  SetLastError(ERROR_ACCESS_DENIED);
  return true;
}

ReplacementFile::ReplacementFile(const std::string& target) : _target(target) {
  _fd = CreateUnique(FolderPrefix(target), &_temp);
  if (_fd < 0) SetLastErrorFromErrno();
}

ReplacementFile::~ReplacementFile() {
  if (_fd >= 0) close(_fd);
  if (!_temp.empty()) unlink(_temp.c_str());
}

bool ReplacementFile::Write(std::span<const uint8_t> bytes) {
  if (_fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(_fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      SetLastErrorFromErrno();
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

bool ReplacementFile::Commit() {
  if (_fd < 0) return false;
  // Synced before the rename, so the target is never an empty or cut file.
  bool ok = fsync(_fd) == 0;
  ok = close(_fd) == 0 && ok;
  _fd = -1;
  if (ok && rename(_temp.c_str(), _target.c_str()) == 0) {
    _temp.clear();
    return true;
  }
  SetLastErrorFromErrno();
  unlink(_temp.c_str());
  _temp.clear();
  return false;
}

bool ReplaceFileWith(const std::string& target, std::span<const uint8_t> bytes) {
  if (CheckReplaceable(target) != ERROR_SUCCESS) return false;
  ReplacementFile file(target);
  if (!file.Ok() || !file.Write(bytes)) return false;
  struct stat st;
  if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(file.Descriptor(), st.st_mode & 07777);
  return file.Commit();
}

}  // namespace win
