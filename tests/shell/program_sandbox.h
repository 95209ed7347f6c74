// The real program under test: its own home, XDG folders, temporary folder,
// registry folder and port range, on a display and session bus the test
// chooses; children started by it are killed at its end.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/settings.h"
#include "temp_dir.h"
#include "xvfb.h"

namespace shelltest {

// The exit status of a child, or nothing when it still runs after `timeout`.
inline std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

inline bool Alive(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  return ::kill(pid, 0) == 0 && !stat.empty() && stat.find(") Z") == std::string::npos;
}

template <typename F>
bool WaitFor(F condition, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Whether a listener could bind 127.0.0.1:port now.
inline bool PortFree(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  const bool free = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (fd >= 0) ::close(fd);
  return free;
}

// Port ranges are blocks of kPortBlock ports from 20000 up to the system's
// ephemeral range (32768 and up, where the outgoing connections of tests
// running beside this one would take ports of the range). A test holds its
// block by a lock file naming its pid, created exclusively and taken over
// only from a process that has ended, so that tests running at once never
// share a port (an instance of one would answer the probe of another).
// tests/e2e/lib/vnt.js holds blocks the same way.
constexpr int kPortBlock = 8;

// In /tmp whatever TMPDIR a test sets itself: every test must see every lock.
inline std::filesystem::path PortLock(int first) {
  return std::filesystem::path("/tmp/vnt-test-ports") / std::to_string(first);
}

// Holds the block starting at `first` for this process; false when a live
// process holds it.
inline bool HoldPortBlock(int first) {
  const std::filesystem::path lock = PortLock(first);
  std::error_code error;
  std::filesystem::create_directories(lock.parent_path(), error);
  ::chmod(lock.parent_path().c_str(), 01777);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      const std::string pid = std::to_string(::getpid());
      const bool written = ::write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
      ::close(fd);
      return written;
    }
    if (errno != EEXIST) return false;
    const pid_t holder = static_cast<pid_t>(std::atoi(ReadFile(lock).c_str()));
    if (holder > 0 && (::kill(holder, 0) == 0 || errno == EPERM)) return false;
    std::filesystem::remove(lock, error);  // left by a test that ended without releasing it
  }
  return false;
}

inline void ReleasePortBlock(int first) {
  std::error_code error;
  std::filesystem::remove(PortLock(first), error);
}

// The first of `count` ports that are all free now, held as a block until
// ReleasePortBlock; 0 when none.
inline uint16_t FreePortRange(int count) {
  if (count > kPortBlock) return 0;
  std::random_device random;
  std::uniform_int_distribution<int> block(0, (32768 - 20000) / kPortBlock - 1);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = 20000 + kPortBlock * block(random);
    if (!HoldPortBlock(port)) continue;
    bool free = true;
    for (int p = port; p < port + count && free; ++p) free = PortFree(static_cast<uint16_t>(p));
    if (free) return static_cast<uint16_t>(port);
    ReleasePortBlock(port);
  }
  return 0;
}

// Sends one plain HTTP request to 127.0.0.1:port and returns the answer.
inline std::string HttpGet(uint16_t port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      // The server may keep the connection: read the head and the body it announces.
      timeval limit{5, 0};
      ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      char buffer[4096];
      ssize_t n;
      while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<size_t>(n));
        const size_t head = answer.find("\r\n\r\n");
        const size_t field = answer.find("Content-Length: ");
        if (head != std::string::npos && field != std::string::npos &&
            answer.size() >= head + 4 + std::stoul(answer.substr(field + 16)))
          break;
      }
    }
  }
  ::close(fd);
  return answer;
}

class ProgramSandbox {
 public:
  // Folders under a fresh temporary folder, the environment of the program
  // on `display` (a number) with `busAddress` as its session bus (empty: a
  // bus that does not exist), and a private range of five ports from a
  // free one, written to the sandbox's registry. False when something is missing.
  bool Prepare(const std::string& display, const std::string& busAddress = {}) {
    const char* out = std::getenv("VNT_OUTPUT_DIR");
    if (!out) return false;
    _program = std::string(out) + "/VntDesktop";
    if (!std::filesystem::exists(_program) || display.empty()) return false;
    for (const char* sub : {"home", "config", "data", "cache", "runtime", "tmp", "registry"})
      std::filesystem::create_directories(_dir / sub);
    ::chmod((_dir / "runtime").c_str(), 0700);
    _env = {"PATH=/usr/bin:/bin",
            "DISPLAY=:" + display,
            "HOME=" + (_dir / "home"),
            "XDG_CONFIG_HOME=" + (_dir / "config"),
            "XDG_DATA_HOME=" + (_dir / "data"),
            "XDG_CACHE_HOME=" + (_dir / "cache"),
            "XDG_RUNTIME_DIR=" + (_dir / "runtime"),
            "TMPDIR=" + (_dir / "tmp"),
            "VNT_REGISTRY_DIR=" + (_dir / "registry"),
            "VNT_DIALOG_RECORD=" + (_dir / "dialogs.txt"),
            "DBUS_SESSION_BUS_ADDRESS=" + (busAddress.empty() ? "unix:path=" + (_dir / "no-bus") : busAddress),
            "NO_AT_BRIDGE=1"};
    _registry.emplace("VNT_REGISTRY_DIR", _dir / "registry");
    win::RegResetStorage();
    _startPort = FreePortRange(5);
    const bool written = _startPort != 0 && win::WriteSettingDword("StartPort", _startPort) == 0 &&
                         win::WriteSettingDword("EndPort", _startPort + 4) == 0;
    win::RegResetStorage();
    return written;
  }

  ~ProgramSandbox() {
    win::RegResetStorage();
    _registry.reset();
    for (pid_t pid : _children) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    if (_startPort) ReleasePortBlock(_startPort);
  }

  // Starts the program with `args`; it is killed at the end unless Finish saw it end.
  pid_t Start(std::vector<std::string> args) {
    args.insert(args.begin(), _program);
    const pid_t pid = Spawn(args, _env);
    if (pid > 0) _children.push_back(pid);
    return pid;
  }

  std::optional<int> Finish(pid_t pid, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto status = WaitExit(pid, timeout);
    if (status) std::erase(_children, pid);
    return status;
  }

  // Replaces (or adds) one variable of the program's environment.
  void SetEnv(const std::string& name, const std::string& value) {
    std::erase_if(_env, [&](const std::string& e) { return e.starts_with(name + "="); });
    _env.push_back(name + "=" + value);
  }

  const TempDir& dir() const { return _dir; }
  const std::string& program() const { return _program; }
  uint16_t startPort() const { return _startPort; }

 private:
  TempDir _dir;
  std::string _program;
  std::vector<std::string> _env;
  uint16_t _startPort = 0;
  std::optional<ScopedEnv> _registry;
  std::vector<pid_t> _children;
};

}  // namespace shelltest
