// The real program under a private X server, with its own home, XDG folders,
// temporary folder and registry folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "program_sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shelltest::Alive;
using shelltest::HttpGet;
using shelltest::ReadFile;
using shelltest::TempDir;
using shelltest::WaitFor;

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
    ASSERT_TRUE(fs::exists("/usr/bin/Xvfb"));
    ASSERT_TRUE(_sandbox.Prepare(_xvfb.display())) << "no display, program or registry";
    _program = _sandbox.program();
    _display = _xvfb.display();
    _startPort = _sandbox.startPort();
    _lockFile = _dir / ("runtime/VntDesktop_" + _display + ".lock");
    _copies = _dir / ("tmp/vntdesktop-" + std::to_string(::geteuid()));
  }

  void TearDown() override {
    if (fs::exists(_copies))
      for (pid_t pid : ProcessesUnder(_copies)) ::kill(pid, SIGKILL);
  }

  pid_t Start(std::vector<std::string> args) { return _sandbox.Start(std::move(args)); }
  std::optional<int> Finish(pid_t pid, std::chrono::milliseconds timeout = 20s) {
    return _sandbox.Finish(pid, timeout);
  }

  // Declared in this order: the program ends before its X server.
  shelltest::Xvfb _xvfb;
  shelltest::ProgramSandbox _sandbox;
  const TempDir& _dir = _sandbox.dir();
  std::string _program, _display, _lockFile, _copies;
  uint16_t _startPort = 0;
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
  // Both listen (the spare on the next port): the spare's start-up is done.
  ASSERT_TRUE(WaitFor([&] {
    return HttpGet(_startPort, "/rur_probe?callback=cb").find(" 200 ") != std::string::npos &&
           HttpGet(_startPort + 1, "/rur_probe?callback=cb").find(" 200 ") != std::string::npos;
  }));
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
  _sandbox.SetEnv("TMPDIR", _dir / "tmpfile");

  const pid_t plain = Start({});
  ASSERT_TRUE(WaitFor([&] { return FlockHolder(_lockFile) == plain; }));
  ASSERT_TRUE(WaitFor([&] { return ReadFile(logFile).find("] WRN Could not relaunch") != std::string::npos; }));
  ::kill(plain, SIGTERM);
  EXPECT_EQ(Finish(plain), 0);
}

TEST_F(ProgramTest, ServesWithoutAnyGlLibrary) {
  // A fresh X server: the toolkit would probe its GL visuals at start.
  const pid_t serving = Start({"--reloaded", _program});
  ASSERT_TRUE(WaitFor([&] { return HttpGet(_startPort, "/rur_probe?callback=cb").find(" 200 ") != std::string::npos; }));
  // The window and the tray come after the first answer.
  ASSERT_TRUE(WaitFor([&] { return ReadFile("/proc/" + std::to_string(serving) + "/maps").find("libgtk-3") !=
                                   std::string::npos; }));
  std::this_thread::sleep_for(1s);
  std::istringstream maps(ReadFile("/proc/" + std::to_string(serving) + "/maps"));
  std::string line;
  while (std::getline(maps, line)) {
    const std::string file = fs::path(line.substr(line.find_last_of(' ') + 1)).filename();
    for (const char* gl : {"libGL.", "libGLX", "libGLdispatch", "libEGL", "libLLVM", "_dri.so", "libgallium"})
      EXPECT_EQ(file.find(gl), std::string::npos) << line;
  }
  ::kill(serving, SIGTERM);
  EXPECT_EQ(Finish(serving), 0);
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
