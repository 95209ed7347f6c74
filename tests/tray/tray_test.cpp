// The tray icon of the real program on a private X server and a private
// session bus: an indicator where a StatusNotifierItem watcher runs, the
// legacy icon in an XEmbed system tray, and the main window minimized by a
// real window manager where the desktop has neither (hidden on a bare server).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "program_sandbox.h"
#include "session_bus.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using shelltest::ReadFile;
using shelltest::WaitFor;

// A helper program whose standard input and output the test holds.
class LineChild {
 public:
  LineChild(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    _pid = shelltest::Spawn(argv, env, -1, false, in[0], out[1]);
    ::close(in[0]);
    ::close(out[1]);
    _in = in[1];
    _out = out[0];
  }
  ~LineChild() {
    if (_in >= 0) ::close(_in);
    if (_out >= 0) ::close(_out);
    if (_pid > 0) {
      ::kill(_pid, SIGTERM);
      ::waitpid(_pid, nullptr, 0);
    }
  }
  LineChild(const LineChild&) = delete;
  LineChild& operator=(const LineChild&) = delete;

  // The next line of its output; nothing when none came within `timeout`.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = 20s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const size_t eol = _buffer.find('\n'); eol != std::string::npos) {
        std::string line = _buffer.substr(0, eol);
        _buffer.erase(0, eol + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd fd{_out, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&fd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char chunk[4096];
      const ssize_t n = ::read(_out, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      _buffer.append(chunk, static_cast<size_t>(n));
    }
  }

  void WriteLine(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(_in, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  pid_t pid() const { return _pid; }

 private:
  pid_t _pid = -1;
  int _in = -1, _out = -1;
  std::string _buffer;
};

// What the test reads of the X server.
class XView {
 public:
  explicit XView(const std::string& display) : _display(XOpenDisplay((":" + display).c_str())) {
    // Windows of the program may go while they are read.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~XView() {
    if (_display) XCloseDisplay(_display);
  }
  Display* display() const { return _display; }
  Window root() const { return DefaultRootWindow(_display); }

  long Cardinal(Window window, const char* property) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(_display, window, XInternAtom(_display, property, False), 0, 1, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
      if (count == 1) value = *reinterpret_cast<long*>(data);
      XFree(data);
    }
    return value;
  }

  std::string Name(Window window) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(_display, window, &name) && name) {
      text = name;
      XFree(name);
    }
    return text;
  }

  // The program's main window once it is on the screen: its top-level window
  // whose title carries a status (a hidden one may not exist on the server).
  Window MainWindow(pid_t pid) {
    Window found = 0, rootReturn, parent;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(_display, root(), &rootReturn, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i)
      if (Cardinal(children[i], "_NET_WM_PID") == pid && Name(children[i]).starts_with("Ventaro Desktop") &&
          Name(children[i]).find("Status:") != std::string::npos && Viewable(children[i]))
        found = children[i];
    if (children) XFree(children);
    return found;
  }

  // The windows a window manager manages.
  std::vector<Window> Clients() {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    std::vector<Window> clients;
    if (XGetWindowProperty(_display, root(), XInternAtom(_display, "_NET_CLIENT_LIST", False), 0, 1024, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data) {
      const auto* windows = reinterpret_cast<Window*>(data);
      clients.assign(windows, windows + count);
      XFree(data);
    }
    return clients;
  }

  // The program's main window among the clients a window manager manages.
  Window ManagedMainWindow(pid_t pid) {
    for (Window client : Clients())
      if (Cardinal(client, "_NET_WM_PID") == pid && Name(client).starts_with("Ventaro Desktop")) return client;
    return 0;
  }

  // The ICCCM state a window manager gave the window (IconicState, NormalState), else -1.
  long WmState(Window window) {
    const Atom state = XInternAtom(_display, "WM_STATE", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long value = -1;
    if (XGetWindowProperty(_display, window, state, 0, 2, False, state, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      if (count >= 1) value = *reinterpret_cast<long*>(data);
      XFree(data);
    }
    return value;
  }

  // True once a window manager redirects the root window.
  bool HasWindowManager() {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(_display, root(), &attributes) &&
           (attributes.all_event_masks & SubstructureRedirectMask) != 0;
  }

  // Whether the window manager has finished starting: it manages a window
  // mapped now. openbox redirects the root's requests early in its start-up
  // and drops the maps asked before it has set itself up, leaving such a
  // window unmapped for good; so a new probe is mapped until one is managed.
  bool ManagesNewWindows() {
    return WaitFor([&] {
      Window probe = XCreateSimpleWindow(_display, root(), 0, 0, 10, 10, 0, 0, 0);
      XMapWindow(_display, probe);
      XSync(_display, False);
      bool managed = WaitFor([&] { return InClientList(probe); }, std::chrono::seconds(1));
      XDestroyWindow(_display, probe);
      XSync(_display, False);
      return managed;
    });
  }

  bool InClientList(Window window) {
    const std::vector<Window> clients = Clients();
    return std::find(clients.begin(), clients.end(), window) != clients.end();
  }

  // Asks the window manager to bring the window up, as a task bar does.
  void Activate(Window window) {
    const long fromPager = 2;
    SendMessage(root(), SubstructureRedirectMask | SubstructureNotifyMask, window, "_NET_ACTIVE_WINDOW", fromPager);
  }

  bool Viewable(Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(_display, window, &attributes) && attributes.map_state == IsViewable;
  }

  Window Parent(Window window) {
    Window rootReturn, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(_display, window, &rootReturn, &parent, &children, &count) && children) XFree(children);
    return parent;
  }

  // Asks the window to close, as a window manager's close box does.
  void Close(Window window) {
    SendMessage(window, NoEventMask, window, "WM_PROTOCOLS",
                static_cast<long>(XInternAtom(_display, "WM_DELETE_WINDOW", False)));
  }

 private:
  // A client message of `type` about `window`, with `first` and the time as its data.
  void SendMessage(Window to, long mask, Window window, const char* type, long first) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(_display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = first;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(_display, to, False, mask, &event);
    XFlush(_display);
  }

  Display* _display;
};

class TrayTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(_xvfb.display().empty());
    ASSERT_FALSE(_bus.address().empty()) << "dbus-daemon did not start";
    ASSERT_TRUE(_sandbox.Prepare(_xvfb.display(), _bus.address()));
    _x = std::make_unique<XView>(_xvfb.display());
    ASSERT_TRUE(_x->display());
  }

  pid_t StartProgram() { return _sandbox.Start({"--reloaded", _sandbox.program()}); }

  // Warnings go to a log file of the sandbox, whose path this gives.
  std::string LogWarningsToFile() {
    const std::string logFile = _sandbox.dir() / "vnt.log";
    EXPECT_EQ(win::WriteSettingDword("LogLevel", 2), 0);
    EXPECT_EQ(win::WriteSettingDword("LogOnFile", 1), 0);
    EXPECT_EQ(win::WriteSettingString("LogFileName", logFile), 0);
    win::RegResetStorage();
    return logFile;
  }

  // A helper program built beside this test.
  static std::string Helper(const std::string& name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
  }

  std::vector<std::string> HelperEnv() const {
    return {"PATH=/usr/bin:/bin", "DISPLAY=:" + _xvfb.display(), "DBUS_SESSION_BUS_ADDRESS=" + _bus.address(),
            "HOME=" + (_sandbox.dir() / "home")};
  }

  // Declared in this order: the program ends before its bus and X server.
  shelltest::Xvfb _xvfb;
  shelltest::TempDir _busDir;
  traytest::SessionBus _bus{_busDir.path()};
  shelltest::ProgramSandbox _sandbox;
  std::unique_ptr<XView> _x;
};

// The menu of an indicator as the watcher read it: "label" of each item,
// "-" for a separator, children after "label>" for a submenu.
std::string Outline(const json& node) {
  std::string text;
  for (const json& child : node["children"]) {
    const json& props = child["props"];
    if (!text.empty()) text += " | ";
    if (props.value("type", "") == "separator") {
      text += "-";
      continue;
    }
    text += props.value("label", "?");
    if (props.value("enabled", true) == false) text += " (off)";
    if (props.value("toggle-type", "") == "checkmark") text += props.value("toggle-state", 0) == 1 ? " [x]" : " [ ]";
    if (props.value("children-display", "") == "submenu") text += " > " + Outline(child) + " <";
  }
  return text;
}

// The id of the first item labelled `label`, else -1.
int ItemId(const json& node, const std::string& label) {
  for (const json& child : node["children"]) {
    if (child["props"].value("label", "") == label) return child["id"];
    if (const int id = ItemId(child, label); id >= 0) return id;
  }
  return -1;
}

TEST_F(TrayTest, IndicatorRegistersItsMenuAndShowsTheWindow) {
  LineChild watcher({"/usr/bin/python3", std::string(std::getenv("VNT_SOURCE_DIR")) + "/tests/tray/sni_watcher.py"},
                    HelperEnv());
  ASSERT_EQ(watcher.ReadLine(), R"({"ready": true})");
  const pid_t program = StartProgram();
  const auto registered = watcher.ReadLine();
  ASSERT_TRUE(registered && registered->starts_with(R"({"registered")")) << registered.value_or("nothing");

  auto layout = [&] {
    watcher.WriteLine("layout");
    const json answer = json::parse(watcher.ReadLine().value_or("{}"));
    EXPECT_FALSE(answer.contains("error")) << answer.dump();
    return answer;
  };
  // The title carries the status once the program has set it.
  json state;
  ASSERT_TRUE(WaitFor([&] {
    state = layout();
    return state.contains("item") && state["item"].value("Title", "") == "Ventaro Desktop Status: Listening";
  })) << state.dump();
  EXPECT_EQ(state["item"]["Id"], "vntdesktop");
  EXPECT_EQ(state["item"]["Status"], "Active");
  EXPECT_EQ(state["item"]["IconName"], "vntdesktop");
  const std::string iconFile = state["item"].value("IconThemePath", "") + "/vntdesktop.png";
  EXPECT_TRUE(ReadFile(iconFile).starts_with("\x89PNG")) << iconFile;
  // The popup's items (log level 1 from the default settings, autostart off),
  // after the status line.
  EXPECT_EQ(Outline(state["menu"]),
            "Ventaro Desktop Status: Listening (off) | - | Show Ventaro Desktop | - | "
            "Autorun > Enable | Disable (off) < | "
            "Log Level > Error [x] | Warning [ ] | Info [ ] | Debug [ ] < | "
            "Save Log on file | - | About... | - | Exit");

  // The main window starts hidden; "Show Ventaro Desktop" shows it.
  EXPECT_EQ(_x->MainWindow(program), 0u);
  watcher.WriteLine("click " + std::to_string(ItemId(state["menu"], "Show Ventaro Desktop")));
  ASSERT_EQ(watcher.ReadLine().value_or(""), R"({"clicked": )" + std::to_string(ItemId(state["menu"], "Show Ventaro Desktop")) + "}");
  Window frame = 0;
  ASSERT_TRUE(WaitFor([&] { return (frame = _x->MainWindow(program)) != 0; }));
  EXPECT_TRUE(WaitFor([&] { return ItemId(layout()["menu"], "Hide Ventaro Desktop") >= 0; }));

  // With a tray its close box hides it again; the menu follows.
  _x->Close(frame);
  EXPECT_TRUE(WaitFor([&] { return !_x->Viewable(frame); }));
  EXPECT_TRUE(WaitFor([&] { return ItemId(layout()["menu"], "Show Ventaro Desktop") >= 0; }));

  // The menu's commands are the program's: a level, then Exit.
  state = layout();
  watcher.WriteLine("click " + std::to_string(ItemId(state["menu"], "Debug")));
  watcher.ReadLine();
  EXPECT_TRUE(WaitFor([&] { return Outline(layout()["menu"]).find("Debug [x]") != std::string::npos; }));
  watcher.WriteLine("click " + std::to_string(ItemId(state["menu"], "Exit")));
  watcher.ReadLine();
  EXPECT_EQ(_sandbox.Finish(program), 0);
}

// The indicator library asks for its own session bus connection beside its
// watch on the watcher's name, and never registers its item when the watch
// answers first (its request then goes out without a connection): as on a
// loaded machine, or at a login whose bus answers slowly. Here that request
// is held until the watch has seen the watcher, then answered late or with
// an error; the program replaces the indicator that did not register.
class TrayHeldBusTest : public TrayTest, public testing::WithParamInterface<const char*> {};

TEST_P(TrayHeldBusTest, IndicatorRegistersAfterAll) {
  const std::string logFile = LogWarningsToFile();
  _sandbox.SetEnv("LD_PRELOAD", Helper("held_bus_answer.so"));
  _sandbox.SetEnv("VNT_HELD_BUS_ANSWER", GetParam());
  LineChild watcher({"/usr/bin/python3", std::string(std::getenv("VNT_SOURCE_DIR")) + "/tests/tray/sni_watcher.py"},
                    HelperEnv());
  ASSERT_EQ(watcher.ReadLine(), R"({"ready": true})");
  const pid_t program = StartProgram();
  const auto registered = watcher.ReadLine();
  ASSERT_TRUE(registered && registered->starts_with(R"({"registered")")) << registered.value_or("nothing");

  // The item is the program's, with its status and menu.
  json state;
  ASSERT_TRUE(WaitFor([&] {
    watcher.WriteLine("layout");
    state = json::parse(watcher.ReadLine().value_or("{}"));
    return state.contains("item") && state["item"].value("Title", "") == "Ventaro Desktop Status: Listening";
  })) << state.dump();
  EXPECT_EQ(state["item"]["Id"], "vntdesktop");
  EXPECT_EQ(state["item"]["Status"], "Active");
  EXPECT_TRUE(Outline(state["menu"]).starts_with("Ventaro Desktop Status: Listening (off) | - | Show Ventaro Desktop"))
      << Outline(state["menu"]);
  // The first indicator did not register (the request was held): the log says it was replaced.
  EXPECT_NE(ReadFile(logFile).find("] WRN The tray has not taken the indicator"), std::string::npos)
      << ReadFile(logFile);
  const int exitId = ItemId(state["menu"], "Exit");
  ASSERT_GE(exitId, 0) << state.dump();
  watcher.WriteLine("click " + std::to_string(exitId));
  watcher.ReadLine();
  EXPECT_EQ(_sandbox.Finish(program), 0);
}

INSTANTIATE_TEST_SUITE_P(BusAnswers, TrayHeldBusTest, testing::Values("late", "error"));

TEST_F(TrayTest, LegacyTrayEmbedsTheIcon) {
  LineChild host({Helper("xembed_tray_host")}, HelperEnv());
  const auto ready = host.ReadLine();
  ASSERT_TRUE(ready && ready->starts_with("ready ")) << ready.value_or("nothing");
  const Window tray = std::stoul(ready->substr(6));

  // A session bus without a watcher: the legacy icon docks in the tray.
  const pid_t program = StartProgram();
  const auto embedded = host.ReadLine();
  ASSERT_TRUE(embedded && embedded->starts_with("embedded ")) << embedded.value_or("nothing");
  const Window icon = std::stoul(embedded->substr(9));
  EXPECT_EQ(_x->Parent(icon), tray);
  EXPECT_EQ(_x->Cardinal(icon, "_NET_WM_PID"), program);
  EXPECT_TRUE(WaitFor([&] { return _x->Viewable(icon); }));

  // The main window stays hidden behind the icon.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(_x->MainWindow(program), 0u);
}

TEST_F(TrayTest, WithoutTrayAWindowManagerKeepsTheWindowMinimized) {
  const std::string logFile = LogWarningsToFile();
  LineChild manager({"/usr/bin/openbox", "--sm-disable"}, HelperEnv());
  ASSERT_TRUE(WaitFor([&] { return _x->HasWindowManager(); })) << "openbox did not start";
  ASSERT_TRUE(_x->ManagesNewWindows()) << "openbox manages no window mapped after its start";

  const pid_t program = StartProgram();
  Window frame = 0;
  ASSERT_TRUE(WaitFor([&] { return (frame = _x->ManagedMainWindow(program)) != 0; }));
  XWMHints* hints = XGetWMHints(_x->display(), frame);
  ASSERT_TRUE(hints);
  EXPECT_TRUE(hints->flags & StateHint);
  EXPECT_EQ(hints->initial_state, IconicState);
  XFree(hints);
  EXPECT_TRUE(WaitFor([&] { return _x->WmState(frame) == IconicState; }));
  EXPECT_FALSE(_x->Viewable(frame));

  // Brought up from a task bar it shows; its close box minimizes it again.
  _x->Activate(frame);
  ASSERT_TRUE(WaitFor([&] { return _x->WmState(frame) == NormalState && _x->Viewable(frame); }));
  _x->Close(frame);
  EXPECT_TRUE(WaitFor([&] { return _x->WmState(frame) == IconicState && !_x->Viewable(frame); }));

  // Said once in the log.
  ASSERT_TRUE(WaitFor([&] { return ReadFile(logFile).find("] WRN No tray on this desktop") != std::string::npos; }));
  const std::string log = ReadFile(logFile);
  EXPECT_EQ(log.find("No tray"), log.rfind("No tray"));
  ::kill(program, SIGTERM);
  EXPECT_EQ(_sandbox.Finish(program), 0);
}

TEST_F(TrayTest, OnABareServerTheWindowStaysHidden) {
  const std::string logFile = LogWarningsToFile();

  // No tray and no window manager: nothing could minimize, move or close it.
  const pid_t program = StartProgram();
  ASSERT_TRUE(WaitFor([&] {
    return ReadFile(logFile).find("] WRN No tray and no window manager on this display") != std::string::npos;
  }));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(_x->MainWindow(program), 0u);
  EXPECT_EQ(ReadFile(logFile).find("No tray on this desktop"), std::string::npos);
  ::kill(program, SIGTERM);
  EXPECT_EQ(_sandbox.Finish(program), 0);
}

}  // namespace
