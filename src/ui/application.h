// The running application and the services other threads reach it through.
//
// `ui::Application` holds what the whole process shares with the desktop
// shell: the installed executable path, the log-net-op flag, the exit code and
// the status text. The toolkit's application object (ui/desktop-app.h) owns
// one and attaches itself as the `Host`; this header stays free of toolkit
// includes so that the server, the session layer and the services can call it.
//
// Thread rule: SetStatus, SetStatusField, SetExitCode and ExitMainLoop may be
// called from any thread. Off the GUI thread they are queued to the GUI thread
// (which wakes) and the caller returns at once; the tooltip, title and icon
// change, and the main loop is left, on the GUI thread only. SetExitCode stores the code at
// once, so a following ExitMainLoop always carries that code to the shutdown.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace ui {

// Exit code that asks the shutdown to relaunch the program.
inline constexpr int32_t kExitRelaunch = -99;

class Application {
 public:
  // The GUI side: implemented by the toolkit's application object, and by a
  // test host in tests. Every call arrives on the GUI thread except
  // IsGuiThread and Post.
  class Host {
   public:
    virtual ~Host() = default;
    virtual bool IsGuiThread() const = 0;
    // Queues `call` to the GUI thread and wakes it; false when the main loop
    // has ended and nothing will run it.
    virtual bool Post(std::function<void()> call) = 0;
    // Tooltip, title and icon for the status text (already formatted).
    virtual void ShowStatus(const std::string& tooltip, const std::string& title) = 0;
    // Field 3 of the main window's status bar.
    virtual void ShowStatusField(const std::string& text) {}
    virtual void LeaveMainLoop() = 0;
  };

  // The first application constructed becomes the running one.
  Application();
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Attaches or detaches (nullptr) the GUI side, on the GUI thread. Calls
  // made while no host is attached are dropped (status) or remembered (exit
  // request, see below); detaching releases every RunOnGuiAndWait caller.
  void AttachHost(Host* host);

  bool IsLogNetOp() const { return _logNetOp; }
  // The path of the installed executable: the "--reloaded" value, else the
  // program's own path.
  const std::string& GetInstalledPath() const { return _installedPath; }

  // Sets the tray tooltip to "Ventaro Desktop <text>" and the main window's
  // title to "Ventaro Desktop" + 23 blanks + text.
  void SetStatus(std::string_view text);

  // Sets field 3 of the main window's status bar (the session layer's
  // listening text); same thread rule as SetStatus.
  void SetStatusField(std::string_view text);
  // Off the GUI thread, changes that come faster than the GUI thread shows
  // them are coalesced: at most one call per text waits, and it shows the
  // newest text (every probe of a page load changes the listening text
  // twice, and a queued call per change would pile up without bound).

  // 0 ends the program at the end of the main loop; kExitRelaunch relaunches it.
  void SetExitCode(int32_t code) { _exitCode.store(code); }
  int32_t GetExitCode() const { return _exitCode.load(); }

  // Asks the main loop to end. A request made before the host is attached or
  // while it starts is kept and honoured as soon as the loop runs.
  void ExitMainLoop();

  // Runs `call` on the GUI thread and waits until it has run (at once when
  // called there). Returns false without running it when no GUI is attached,
  // the main loop ends first or its end was asked (ExitMainLoop) before the
  // call ran; a caller asking a question then takes the answer No or Cancel.
  bool RunOnGuiAndWait(const std::function<void()>& call);

  // Relaunches the program from a private copy of the installed folder after
  // `seconds`: the copy's pid, 0 when the copy was made but not started, -1
  // when no copy could be made.
  int Relaunch(const std::string& installedPath, unsigned seconds) const;

  // Autostart at logon for the installed path of the running application.
  static bool SetAutorun(bool enable);
  static bool IsAutorunEnabled();

  // Set once by the start-up, before any other thread runs.
  void SetLogNetOp(bool on) { _logNetOp = on; }
  void SetInstalledPath(std::string path) { _installedPath = std::move(path); }

  // The X11 window id of the program's main window, 0 while it has none; set
  // by the GUI side, read from any thread (it owns dialogs of workers whose
  // parent window is unknown).
  void SetMainWindow(uint32_t window) { _mainWindow.store(window); }
  uint32_t GetMainWindow() const { return _mainWindow.load(); }

  static std::string FormatTooltip(std::string_view status);
  static std::string FormatTitle(std::string_view status);

 private:
  // Runs or queues the call; false when there is no GUI side to run it.
  bool RunOnGui(std::function<void(Host&)> call);

  // The newest text of one status display and whether a call to show it waits.
  struct PendingText {
    std::string text;
    bool queued = false;
  };
  void ShowNewest(PendingText& pending, std::string text, void (*show)(Host&, const std::string&));

  std::mutex _statusLock;  // guards the two pending texts
  PendingText _status;
  PendingText _statusField;
  std::mutex _hostLock;  // guards _host and _guiGone
  std::condition_variable _guiChanged;  // a waited-for call ran, or the GUI went
  Host* _host = nullptr;
  bool _guiGone = false;  // the host was detached: nothing more will run
  uint64_t _attachCount = 0;  // a waited-for call runs only under its own host
  std::string _installedPath;
  bool _logNetOp = false;
  std::atomic<int32_t> _exitCode{0};
  std::atomic<bool> _exitRequested{false};
  std::atomic<uint32_t> _mainWindow{0};
};

// The running application, or nullptr when none exists (e.g. in unit tests).
// Callable from any thread.
Application* GetApplication();

}  // namespace ui
