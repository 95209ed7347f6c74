// The main window, hidden while a tray icon stands for it: the log view, the menu bar and the status bar. It
// is also the program's log target.
//
// The menu bar, the log view and the status bar are made the first time the window is shown to the user:
// a window that stays hidden (or minimized) all day costs no widgets, fonts or text layout. Until then the
// window keeps what they would show (the log text, the status text, the level mark).
#pragma once

#include <wx/frame.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <array>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace ui {

// Command ids shared by the menu bar and the tray menu.
enum MenuId : int {
  kIdExit = 104,
  kIdShowHide = 105,
  kIdAbout = 109,
  kIdSaveLogTray = 110,
  kIdLogError = 112,
  kIdLogWarning = 113,
  kIdLogInfo = 114,
  kIdLogDebug = 115,
  kIdClearLog = 116,
  kIdSaveLog = 117,
  kIdAutorunEnable = 119,
  kIdAutorunDisable = 120,
};

// The log level each Log Level item sets, in menu order.
inline constexpr std::array<int, 4> kMenuLogLevels{1, 2, 5, 6};
// The level of a Log Level item id, or -1.
int LogLevelOfMenuId(int id);

class LogQueue;

class MainFrame : public wxFrame, public wxLog {
 public:
  MainFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
            long style = wxDEFAULT_FRAME_STYLE);
  ~MainFrame() override;

  bool Show(bool show = true) override;
  void Iconize(bool iconize = true) override;
  // Shows the window minimized; its content waits until it is restored.
  void ShowMinimized();

  // The log view, made now if the window was never shown.
  wxTextCtrl* GetLogTextCtrl();
  // The text of the log view, made or not.
  wxString GetLogText() const;
  void UpdateAutorunItems(bool enabled);
  // The status bar's field 3 (the session layer's text while listening).
  void SetStatusField(const wxString& text);

  // Without any tray the window is the only way to reach the program: it
  // starts minimized, and closing it (or the Hide command) minimizes it.
  void SetMinimizesInsteadOfHiding(bool on) { _minimizeForHide = on; }
  bool MinimizesInsteadOfHiding() const { return _minimizeForHide; }

  // Writes one record logged at `when`: the view and, when set, the log
  // file. GUI thread only.
  void WriteRecord(int level, std::string_view message, std::time_t when);
  // Shows a line already written to the log file. GUI thread only.
  void AppendLine(std::string_view line);

 protected:
  void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo& info) override;

 private:
  void BuildContent();
  void BuildMenuBar();
  void CheckLogLevelItem(int level);
  void OnClose(wxCloseEvent& event);
  void OnLogLevel(wxCommandEvent& event);
  void OnAutorunEnable(wxCommandEvent& event);
  void OnAutorunDisable(wxCommandEvent& event);
  void OnClearLog(wxCommandEvent& event);
  void OnSaveLog(wxCommandEvent& event);

  wxTextCtrl* _logView = nullptr;
  wxStatusBar* _statusBar = nullptr;
  std::array<wxMenuItem*, 4> _levelItems{};
  wxMenuItem* _autorunEnable = nullptr;
  wxMenuItem* _autorunDisable = nullptr;
  std::shared_ptr<LogQueue> _queue;
  bool _minimizeForHide = false;
  bool _showingMinimized = false;
  // What the content shows once made.
  std::string _heldLog;
  wxString _statusField;
  int _checkedLevel;
};

// Drops every record of the program and of the toolkit until a main window
// takes them (the start-up before the window exists, the shutdown).
void SwitchLoggingOff();

// Logging on before the main window exists: the program's records go to the
// log file at once, and to the window's view once it is made.
void HoldLogRecords();

// The save procedure of the log view's text (menu bar and tray).
void SaveLogText(const wxString& text);

}  // namespace ui
