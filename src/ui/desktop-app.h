// The toolkit's application object: start-up, shutdown and the GUI side of
// `ui::Application` (status texts, exit requests and calls from other threads).
#pragma once

#include <wx/app.h>
#include <wx/timer.h>

#include <atomic>
#include <memory>

#include "shell/dialogs.h"
#include "shell/key-values.h"
#include "ui/application.h"
#include "win/instance-mutex.h"

namespace ui {

class MainFrame;
class TaskBarIcon;

class App : public wxApp, public Application::Host {
 public:
  App();
  ~App() override;

  bool OnInit() override;
  int OnExit() override;
  // Our texts are English, left to right; answering here keeps the toolkit
  // from building its whole language table to find out.
  wxLayoutDirection GetLayoutDirection() const override { return wxLayout_LeftToRight; }

  // Application::Host
  bool IsGuiThread() const override;
  bool Post(std::function<void()> call) override;
  void ShowStatus(const std::string& tooltip, const std::string& title) override;
  void ShowStatusField(const std::string& text) override;
  void LeaveMainLoop() override;

 private:
  void OnQueryEndSession(wxCloseEvent& event);
  // The tray icon the desktop can show, else the main window minimized.
  void ShowInTray();
  static void OnTerminateSignal(int signal);

  Application _application;
  std::unique_ptr<DialogProvider> _dialogs;
  std::unique_ptr<KeyValues> _settings;
  TaskBarIcon* _tray = nullptr;
  MainFrame* _frame = nullptr;
  win::InstanceMutex _instanceMutex;
  std::string _instanceMutexName;
  std::atomic<bool> _closing{false};
  // Asks LeaveMainLoop again once a dialog's loop has returned (a timer,
  // not a queued call: those run in one go until none is left, and the
  // dialog's loop would never get control back).
  std::unique_ptr<wxTimer> _leaveAgain;  // made with the main loop's start
};

}  // namespace ui
