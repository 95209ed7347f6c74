/*
 * Builds a per-session lock name from the environment and takes an exclusive, non-blocking flock
 * on a lock file of that name. The InstanceMutex owns the descriptor, and the lock holds until
 * Close or the destructor closes it.
 */
#include "win/instance-mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

#include "shell/private-folder.h"

namespace win {
namespace {

// A session id goes into a file name: letters and digits only.
bool IsPlainId(std::string_view id) {
  // Allows 1 to 64 ASCII letters or digits, so an id can never put a path separator into the file
  // name.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  return true;
}

// The display number of "host:N.S".
std::string DisplayNumber(std::string_view display) {
  // For example, "host:10.0" gives "10"; a missing colon or any non-digit gives an empty string.
  const size_t colon = display.rfind(':');
  if (colon == std::string_view::npos) return {};
  std::string_view number = display.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  for (char c : number)
    if (!std::isdigit(static_cast<unsigned char>(c))) return {};
  return std::string(number);
}

}  // namespace

InstanceMutex& InstanceMutex::operator=(InstanceMutex&& other) noexcept {
  // Self-move does nothing; otherwise the held lock is released before the other's is taken over.
  if (this != &other) {
    Close();
    _fd = other._fd;
    other._fd = -1;
  }
  return *this;
}

void InstanceMutex::Close() {
  if (_fd >= 0) ::close(_fd);
  _fd = -1;
}

std::string GetInstanceMutexName() {
  std::string session;
  if (const char* id = std::getenv("XDG_SESSION_ID"); id && IsPlainId(id)) {
    session = id;
  } else if (const char* display = std::getenv("DISPLAY"); display) {
    session = DisplayNumber(display);
  }
  if (session.empty()) return {};
  return "VntDesktop_" + session;
}

InstanceMutex CreateSingleInstanceMutex(const std::string& name) {
  // Checks the part after the first '_'; with no '_', npos + 1 wraps to 0 and the whole name is
  // checked.
  if (!IsPlainId(name.substr(name.find('_') + 1))) return {};
  const auto folder = ui::PrivateRuntimeFolder();
  if (!folder) return {};
  const std::string path = *folder + "/" + name + ".lock";
  // O_NOFOLLOW refuses a symbolic link at the path, and mode 0600 keeps a new file to its owner.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return {};
  // LOCK_NB fails at once when another process holds the lock, instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return {};
  }
  return InstanceMutex(fd);
}

}  // namespace win
