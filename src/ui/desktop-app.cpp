#include "ui/desktop-app.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>

#include "rur/listening.h"
#include "rur/status.h"
#include "shell/log-line.h"
#include "shell/relaunch.h"
#include "shell/shell-settings.h"
#include "shell/start-options.h"
#include "ui/frame.h"
#include "ui/main-window-id.h"
#include "ui/print-dialogs.h"
#include "ui/toolkit-environment.h"
#include "ui/tray.h"
#include "ui/wx-clipboard.h"
#include "ui/wx-dialogs.h"
#include "util/log.h"

namespace ui {
namespace {

constexpr const char* kProductName = "Ventaro Desktop";
constexpr const char* kAlreadyRunning = "Ventaro Desktop turns out to be already running";

void StartUpBox(const char* text) {
  ShowMessage(text, kProductName, MessageButtons::kOk, MessageIcon::kExclamation);
}

}  // namespace

App::App() {
  Bind(wxEVT_QUERY_END_SESSION, &App::OnQueryEndSession, this);
}

App::~App() { _application.AttachHost(nullptr); }

bool App::IsGuiThread() const { return wxThread::IsMain(); }

bool App::Post(std::function<void()> call) {
  if (_closing.load()) return false;
  CallAfter(std::move(call));
  return true;
}

void App::ShowStatus(const std::string& tooltip, const std::string& title) {
  if (_tray) _tray->ShowStatus(wxString::FromUTF8(tooltip));
  if (_frame) _frame->SetTitle(wxString::FromUTF8(title));
}

void App::ShowStatusField(const std::string& text) {
  if (_frame) _frame->SetStatusField(wxString::FromUTF8(text));
}

void App::LeaveMainLoop() {
  // A dialog a worker is waiting for would keep its own event loop running:
  // cancel it first, so the worker gets its answer and the main loop ends.
  bool nested = false;
  for (wxWindow* window : wxTopLevelWindows) {
    auto* dialog = dynamic_cast<wxDialog*>(window);
    if (dialog && dialog->IsModal()) {
      dialog->EndModal(wxID_CANCEL);
      nested = true;
    }
  }
  // The toolkit ends the main loop only while it is the active one, and a
  // dialog's loop returns only when control comes back to it; one cancelled
  // while it was being shown, before its loop ran, would even run on. So a
  // loop still running is ended too, and the request is made again once
  // control is back.
  if (wxEventLoopBase* active = wxEventLoopBase::GetActive(); active && active != GetMainLoop()) {
    active->ScheduleExit(wxID_CANCEL);
    nested = true;
  }
  if (nested) {
    _leaveAgain->StartOnce(10);
    return;
  }
  ExitMainLoop();
}

void App::OnTerminateSignal(int) {
  // The end of the desktop session: leave the main loop and end normally.
  if (Application* app = GetApplication()) {
    app->SetExitCode(0);
    app->ExitMainLoop();
  }
}

void App::OnQueryEndSession(wxCloseEvent& event) {
  // Not vetoable: the main window is closed by force, which ends the loop.
  event.SetCanVeto(false);
  if (_frame) _frame->Close(true);
}

bool App::OnInit() {
  RestoreToolkitEnvironment();  // the toolkit has started: children get the user's
  wxImage::AddHandler(new wxPNGHandler);
  SwitchLoggingOff();  // records until the main window exists are dropped
  _leaveAgain = std::make_unique<wxTimer>();
  _leaveAgain->Bind(wxEVT_TIMER, [this](wxTimerEvent&) { LeaveMainLoop(); });
  _application.AttachHost(this);
  SetSignalHandler(SIGTERM, &App::OnTerminateSignal);
  SetSignalHandler(SIGHUP, &App::OnTerminateSignal);

  // Message boxes: the toolkit's, or for tests a recorder that answers alone.
  // VNT_DIALOG_ANSWERS scripts its answers (see ScriptedDialogProvider::QueueScript).
  if (const char* record = std::getenv("VNT_DIALOG_RECORD"); record && *record) {
    auto scripted = std::make_unique<ScriptedDialogProvider>(record);
    if (const char* answers = std::getenv("VNT_DIALOG_ANSWERS")) scripted->QueueScript(answers);
    _dialogs = std::move(scripted);
  } else
    _dialogs = std::make_unique<WxDialogProvider>();
  SetDialogProvider(_dialogs.get());

  _settings = OpenProgramSettings();
  const ShellSettings settings = ReadShellSettings(*_settings);
  util::SetLogLevel(settings.logLevel);
  SetLogFileSettings({settings.logOnFile, settings.logFileName});

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(argv[i].utf8_string());
  const StartOptions options = ParseStartOptions(args);
  for (StartCommand command : options.commands) {
    switch (command) {
      case StartCommand::kEnableAutorun:
        // The installed path must be known before autostart stores it.
        _application.SetInstalledPath(options.installedPath.value_or(RunningExecutablePath()));
        if (!Application::SetAutorun(true)) StartUpBox("Can't insert Ventaro Desktop in autostart");
        break;
      case StartCommand::kDisableAutorun:
        if (!Application::SetAutorun(false)) StartUpBox("Unable to remove Ventaro Desktop from autostart");
        break;
      case StartCommand::kKillAll:
        rurSendToPorts(settings.startPort, settings.endPort, true);
        break;
      case StartCommand::kStopAll:
        rurSendToPorts(settings.startPort, settings.endPort, false);
        break;
      case StartCommand::kClean:
        break;
    }
  }
  if (options.endsStart) return false;

  _application.SetLogNetOp(options.logNetOp);
  _application.SetInstalledPath(options.installedPath.value_or(RunningExecutablePath()));
  const std::string& installed = _application.GetInstalledPath();
  _instanceMutexName = win::GetInstanceMutexName();
  const bool plainStart = !options.reloaded && !options.restarted;

  bool relaunchFailed = false;
  if (plainStart) {
    if (!_instanceMutexName.empty()) {
      _instanceMutex = win::CreateSingleInstanceMutex(_instanceMutexName);
      if (!_instanceMutex.IsHeld()) {
        StartUpBox(kAlreadyRunning);
        return false;
      }
      win::CloseInstanceMutex(_instanceMutex);
    }
    const int pid = _application.Relaunch(installed, 0);
    if (pid > 0) return false;  // the copy takes over
    // No copy (-1) or not started (0): this process serves instead.
    relaunchFailed = pid < 0;
  }
  if (!_instanceMutexName.empty()) {
    _instanceMutex = win::CreateSingleInstanceMutex(_instanceMutexName);
    if (!_instanceMutex.IsHeld() && !options.restarted) {
      StartUpBox(kAlreadyRunning);
      return false;
    }
  }
  if (options.waitSeconds > 0) {
    std::this_thread::sleep_for(std::chrono::seconds(options.waitSeconds));
    win::CloseInstanceMutex(_instanceMutex);
    _application.Relaunch(installed, 0);
    return false;
  }

  ::setenv("SWB_ZUDUDIDADUV", "RENDERING", 1);
  HoldLogRecords();  // logging on; the main window takes the records once it exists
  if (relaunchFailed) VNT_LOG_WARNING("Could not relaunch from a private copy; running from %s", installed.c_str());

  // Listen first: the client probes the ports as soon as the program is
  // started, and nothing it asks first needs the window or the tray.
  // The session layer's connection text goes to the status bar.
  rurSetStatusSink([app = &_application](const std::string& text) { app->SetStatusField(text); });
  VNT_LOG_DEBUG("Port scan from %hu to %hu...", settings.startPort, settings.endPort);
  if (!rurStartListening("127.0.0.1", settings.startPort, settings.endPort)) {
    SwitchLoggingOff();
    return false;
  }

  InstallPrintDialogs();
  InstallClipboard();
  _frame = new MainFrame(nullptr, wxID_ANY, kProductName, wxDefaultPosition, wxSize(640, 480));
  _frame->Centre(wxBOTH);
  SetTopWindow(_frame);
  // The main window owns the print dialogs of workers with no known parent.
  _application.SetMainWindow(X11WindowId(_frame->GetHandle()));

  ShowInTray();
  _application.SetStatus("Status: Listening");
  TaskBarIcon::ShowBalloonText(kProductName, wxString::Format("Ventaro Desktop (%hu)", rurListeningPort()));
  return true;
}

void App::ShowInTray() {
  const TrayHost host = DetectTrayHost();
  if (host != TrayHost::kNone) {
    _tray = new TaskBarIcon(_frame, host);
    _tray->ShowStatus(kProductName);
    return;
  }
  if (!HasWindowManager()) {
    // A bare X server (a kiosk session): nothing could minimize, move or
    // close the window, so it stays hidden rather than cover the screen.
    VNT_LOG_WARNING("No tray and no window manager on this display: the main window stays hidden");
    return;
  }
  // Nothing would show a tray icon, and a hidden window could not be reached.
  VNT_LOG_WARNING("No tray on this desktop (no StatusNotifierItem watcher, no system tray): "
                  "the main window stays minimized instead of hidden");
  _frame->SetMinimizesInsteadOfHiding(true);
  _frame->ShowMinimized();
}

int App::OnExit() {
  SwitchLoggingOff();
  // From here nothing more runs on the GUI thread for other threads; a
  // thread waiting for it takes No or Cancel.
  _closing.store(true);
  _application.AttachHost(nullptr);
  _leaveAgain.reset();
  rurStopListening();
  rurSetStatusSink(nullptr);

  const LogFileSettings logFile = GetLogFileSettings();
  if (_settings) WriteLogSettings(*_settings, util::GetLogLevel(), logFile.onFile, logFile.fileName);

  if (_application.GetExitCode() == kExitRelaunch) {
    win::CloseInstanceMutex(_instanceMutex);
    _application.Relaunch(_application.GetInstalledPath(), 5);
  }
  if (_tray) {
    _tray->Remove();
    _tray->Destroy();
    _tray = nullptr;
  }
  _settings.reset();
  SetDialogProvider(nullptr);
  RemovePrintDialogs();
  RemoveClipboard();
  return wxApp::OnExit();
}

}  // namespace ui
