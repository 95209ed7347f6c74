// The real program under a private X server, with its own home, XDG folders,
// temporary folder and registry folder.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/settings.h"
#include "temp_dir.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shelltest::ReadFile;
using shelltest::TempDir;

using shelltest::Spawn;

// The exit status of a child, or nothing when it still runs after `timeout`.
std::optional<int> WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(20ms);
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

bool Alive(pid_t pid) { return ::kill(pid, 0) == 0 && !ReadFile("/proc/" + std::to_string(pid) + "/stat").empty() &&
                              ReadFile("/proc/" + std::to_string(pid) + "/stat").find(") Z") == std::string::npos; }

// The pid holding an flock on `path`, from /proc/locks; 0 when none.
pid_t FlockHolder(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  std::istringstream locks(ReadFile("/proc/locks"));
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string id, kind, mode, access, device;
    pid_t pid = 0;
    fields >> id >> kind >> mode >> access >> pid >> device;
    if (kind != "FLOCK") continue;
    const std::string inode = device.substr(device.rfind(':') + 1);
    if (inode == std::to_string(st.st_ino)) return pid;
  }
  return 0;
}

// A port that is free now: the first of the program's private range.
uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// Sends one plain HTTP request to 127.0.0.1:port and returns the answer.
std::string HttpGet(uint16_t port, const std::string& path) {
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

template <typename F>
bool WaitFor(F condition, std::chrono::milliseconds timeout = 20s) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Pids of processes whose executable lies under `folder`.
std::vector<pid_t> ProcessesUnder(const std::string& folder) {
  std::vector<pid_t> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::error_code ec;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", ec);
    if (!ec && exe.string().starts_with(folder + "/") && Alive(std::stoi(name))) pids.push_back(std::stoi(name));
  }
  return pids;
}

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* out = std::getenv("VNT_OUTPUT_DIR");
    ASSERT_TRUE(out) << "VNT_OUTPUT_DIR not set";
    _program = std::string(out) + "/VntDesktop";
    ASSERT_TRUE(fs::exists(_program));
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb"));

    _xvfb.emplace();
    ASSERT_FALSE(_xvfb->display().empty());
    _display = _xvfb->display();

    for (const char* sub : {"home", "config", "data", "cache", "runtime", "tmp", "registry"})
      fs::create_directories(_dir / sub);
    ::chmod((_dir / "runtime").c_str(), 0700);
    _env = {"PATH=/usr/bin:/bin",
            "DISPLAY=:" + _display,
            "HOME=" + (_dir / "home"),
            "XDG_CONFIG_HOME=" + (_dir / "config"),
            "XDG_DATA_HOME=" + (_dir / "data"),
            "XDG_CACHE_HOME=" + (_dir / "cache"),
            "XDG_RUNTIME_DIR=" + (_dir / "runtime"),
            "TMPDIR=" + (_dir / "tmp"),
            "VNT_REGISTRY_DIR=" + (_dir / "registry"),
            "VNT_DIALOG_RECORD=" + (_dir / "dialogs.txt"),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (_dir / "no-bus"),
            "NO_AT_BRIDGE=1"};
    _lockFile = _dir / ("runtime/VntDesktop_" + _display + ".lock");

    // A private port range in the test's own registry.
    _registry.emplace("VNT_REGISTRY_DIR", _dir / "registry");
    win::RegResetStorage();
    _startPort = FreePort();
    ASSERT_NE(_startPort, 0);
    ASSERT_EQ(win::WriteSettingDword("StartPort", _startPort), 0);
    ASSERT_EQ(win::WriteSettingDword("EndPort", _startPort + 4), 0);
    win::RegResetStorage();
    _copies = _dir / ("tmp/vntdesktop-" + std::to_string(::geteuid()));
  }

  void TearDown() override {
    win::RegResetStorage();
    _registry.reset();
    if (fs::exists(_copies))
      for (pid_t pid : ProcessesUnder(_copies)) ::kill(pid, SIGKILL);
    for (pid_t pid : _children) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    _xvfb.reset();
  }

  pid_t Start(std::vector<std::string> args) {
    args.insert(args.begin(), _program);
    const pid_t pid = Spawn(args, _env);
    if (pid > 0) _children.push_back(pid);
    return pid;
  }

  std::optional<int> Finish(pid_t pid, std::chrono::milliseconds timeout = 20s) {
    auto status = WaitExit(pid, timeout);
    if (status) std::erase(_children, pid);
    return status;
  }

  TempDir _dir;
  std::string _program, _display, _lockFile, _copies;
  std::vector<std::string> _env;
  std::optional<shelltest::Xvfb> _xvfb;
  uint16_t _startPort = 0;
  std::optional<shelltest::ScopedEnv> _registry;
  std::vector<pid_t> _children;
};

TEST_F(ProgramTest, PlainStartRelaunchesAndASecondOneIsRefused) {
  const pid_t plain = Start({});
  EXPECT_EQ(Finish(plain), 255);  // ended early (-1): the copy took over

  // The copy runs from the private copy folder and holds the session's lock.
  const std::string copyFolder = _copies + "/vntDesktop_" + std::to_string(plain);
  EXPECT_EQ(fs::status(_copies).permissions() & fs::perms::all, fs::perms::owner_all);
  ASSERT_TRUE(WaitFor([&] { return !ProcessesUnder(copyFolder).empty(); }));
  const pid_t copy = ProcessesUnder(copyFolder).front();
  std::string cmdline = ReadFile("/proc/" + std::to_string(copy) + "/cmdline");
  std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
  EXPECT_EQ(cmdline, copyFolder + "/VntDesktop --reloaded " + _program + " ");
  ASSERT_TRUE(WaitFor([&] { return FlockHolder(_lockFile) == copy; }));

  // A second plain start in the same session shows the box and ends with -1.
  EXPECT_EQ(Finish(Start({})), 255);
  EXPECT_EQ(ReadFile(_dir / "dialogs.txt"), "Ventaro Desktop|Ventaro Desktop turns out to be already running\n");

  // A spare instance goes on without the lock.
  const pid_t spare = Start({"--restarted"});
  EXPECT_FALSE(Finish(spare, 2s));
  EXPECT_EQ(FlockHolder(_lockFile), copy);
  ::kill(spare, SIGTERM);
  EXPECT_EQ(Finish(spare), 0);

  // The end of the session ends the copy; its folder goes at the next relaunch.
  ::kill(copy, SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return !Alive(copy); }));
  const pid_t next = Start({});
  EXPECT_EQ(Finish(next), 255);
  EXPECT_FALSE(fs::exists(copyFolder));
  ASSERT_TRUE(WaitFor([&] { return !ProcessesUnder(_copies + "/vntDesktop_" + std::to_string(next)).empty(); }));
}

TEST_F(ProgramTest, TerminateEndsNormallyAndWritesTheSettingsBack) {
  // Settings of the machine only: the user's key gets them at exit.
  win::HKEY machine = 0;
  ASSERT_EQ(win::RegCreateKeyExA(win::HKEY_LOCAL_MACHINE, "Software\\Kestova\\Ventaro Desktop", 0, nullptr, 0,
                                 win::KEY_ALL_ACCESS, nullptr, &machine, nullptr),
            0);
  const std::string logFile = _dir / "vnt log.txt";
  const win::DWORD six = 6, one = 1;
  win::RegSetValueExA(machine, "LogLevel", 0, win::REG_DWORD, reinterpret_cast<const win::BYTE*>(&six), 4);
  win::RegSetValueExA(machine, "LogOnFile", 0, win::REG_DWORD, reinterpret_cast<const win::BYTE*>(&one), 4);
  win::RegSetValueExA(machine, "LogFileName", 0, win::REG_SZ, reinterpret_cast<const win::BYTE*>(logFile.c_str()),
                      static_cast<win::DWORD>(logFile.size() + 1));
  win::RegCloseKey(machine);
  win::RegResetStorage();

  const pid_t serving = Start({"--reloaded", _program});
  ASSERT_TRUE(WaitFor([&] { return FlockHolder(_lockFile) == serving; }));
  ASSERT_TRUE(WaitFor([&] { return ReadFile(logFile).find("] DBG Port scan from " + std::to_string(_startPort) + " to " +
                                     std::to_string(_startPort + 4) + "...\r\n") != std::string::npos; }));
  ::kill(serving, SIGTERM);
  EXPECT_EQ(Finish(serving), 0);
  EXPECT_FALSE(fs::exists(_dir / "dialogs.txt"));

  win::RegResetStorage();
  win::HKEY user = 0;
  ASSERT_EQ(win::RegOpenKeyExA(win::HKEY_CURRENT_USER, "Software\\Kestova\\Ventaro Desktop", 0, win::KEY_READ, &user), 0);
  win::DWORD level = 0, size = 4;
  EXPECT_EQ(win::RegQueryValueExA(user, "LogLevel", nullptr, nullptr, reinterpret_cast<win::BYTE*>(&level), &size), 0);
  EXPECT_EQ(level, 6u);
  win::RegCloseKey(user);
  EXPECT_EQ(win::ReadSettingString("LogFileName"), logFile);
}

TEST_F(ProgramTest, CommandOptionsEndTheStart) {
  EXPECT_EQ(Finish(Start({"--enabled", "--clean"})), 255);
  const std::string entry = ReadFile(_dir / "config/autostart/vntdesktop.desktop");
  EXPECT_NE(entry.find("Exec=\"" + _program + "\""), std::string::npos);
  EXPECT_EQ(Finish(Start({"--disabled"})), 255);
  EXPECT_FALSE(fs::exists(_dir / "config/autostart/vntdesktop.desktop"));
  EXPECT_FALSE(fs::exists(_dir / "dialogs.txt"));
}

TEST_F(ProgramTest, RelaunchThatFailsServesInPlace) {
  const std::string logFile = _dir / "vnt.log";
  ASSERT_EQ(win::WriteSettingDword("LogLevel", 2), 0);
  ASSERT_EQ(win::WriteSettingDword("LogOnFile", 1), 0);
  ASSERT_EQ(win::WriteSettingString("LogFileName", logFile), 0);
  win::RegResetStorage();
  // No private copy folder can be made under a temporary "folder" that is a file.
  shelltest::WriteFile(_dir / "tmpfile", "");
  std::erase_if(_env, [](const std::string& e) { return e.starts_with("TMPDIR="); });
  _env.push_back("TMPDIR=" + (_dir / "tmpfile"));

  const pid_t plain = Start({});
  ASSERT_TRUE(WaitFor([&] { return FlockHolder(_lockFile) == plain; }));
  ASSERT_TRUE(WaitFor([&] { return ReadFile(logFile).find("] WRN Could not relaunch") != std::string::npos; }));
  ::kill(plain, SIGTERM);
  EXPECT_EQ(Finish(plain), 0);
}

TEST_F(ProgramTest, RestartRequestRelaunchesFromAFreshCopyAfterItsEnd) {
  const pid_t serving = Start({"--reloaded", _program});
  ASSERT_TRUE(WaitFor([&] { return HttpGet(_startPort, "/rur_probe?callback=cb").find(" 200 ") != std::string::npos; }));
  EXPECT_NE(HttpGet(_startPort, "/rur_restart").find(" 200 "), std::string::npos);
  EXPECT_EQ(Finish(serving), 0);  // after the five seconds of the relaunch
  const std::string copyFolder = _copies + "/vntDesktop_" + std::to_string(serving);
  ASSERT_TRUE(WaitFor([&] { return !ProcessesUnder(copyFolder).empty(); }));
  const pid_t copy = ProcessesUnder(copyFolder).front();
  ASSERT_TRUE(WaitFor([&] { return FlockHolder(_lockFile) == copy; }));
}

TEST_F(ProgramTest, WaitThenRelaunchEndsBesideARunningInstance) {
  const pid_t serving = Start({"--reloaded", _program});
  ASSERT_TRUE(WaitFor([&] { return FlockHolder(_lockFile) == serving; }));
  const pid_t waiting = Start({"--wait", "1", "--restarted"});
  EXPECT_EQ(Finish(waiting), 255);
  // Its copy is a relaunched start, which finds the session taken.
  EXPECT_TRUE(fs::exists(_copies + "/vntDesktop_" + std::to_string(waiting) + "/VntDesktop"));
  EXPECT_TRUE(WaitFor([&] {
    return ReadFile(_dir / "dialogs.txt") == "Ventaro Desktop|Ventaro Desktop turns out to be already running\n";
  }));
  EXPECT_EQ(FlockHolder(_lockFile), serving);
}

}  // namespace
