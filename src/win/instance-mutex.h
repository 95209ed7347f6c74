// The single-instance lock of a desktop session.
//
// The name stands for the session (`XDG_SESSION_ID`, else the X display
// number); the lock is an flock on "<name>.lock" in the user's private runtime
// folder, held for as long as the `InstanceMutex` lives.
#pragma once

#include <string>

namespace win {

class InstanceMutex {
 public:
  InstanceMutex() = default;
  explicit InstanceMutex(int fd) : _fd(fd) {}
  InstanceMutex(InstanceMutex&& other) noexcept : _fd(other._fd) { other._fd = -1; }
  InstanceMutex& operator=(InstanceMutex&& other) noexcept;
  ~InstanceMutex() { Close(); }

  bool IsHeld() const { return _fd >= 0; }
  void Close();

 private:
  int _fd = -1;
};

// "VntDesktop_<session>", or empty when the session is unknown (then no
// single-instance check is made).
std::string GetInstanceMutexName();

// Takes the lock of `name`; an empty (not held) mutex when another process of
// the session holds it or the lock file cannot be opened.
InstanceMutex CreateSingleInstanceMutex(const std::string& name);

inline void CloseInstanceMutex(InstanceMutex& mutex) { mutex.Close(); }

}  // namespace win
