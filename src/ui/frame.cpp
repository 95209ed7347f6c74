/*
 * Carries log records from any thread, and from the toolkit's log, to the main window's log view,
 * and builds that window's menu bar, log view and status bar on first need. LogQueue does the
 * hand-off. Before the window exists, HoldLogRecords makes a queue that writes the log file at
 * once and keeps the lines. The MainFrame constructor takes that queue from HeldQueue, attaches to
 * it and becomes the toolkit's log target. Records pushed off the GUI thread are flushed there
 * through a queued call. SwitchLoggingOff and the destructor route everything to sinks that do
 * nothing.
 */
#include "ui/frame.h"

#include <unistd.h>

#include <wx/app.h>
#include <wx/statusbr.h>

#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>

#include "rur/platform-text.h"
#include "shell/dialogs.h"
#include "shell/log-line.h"
#include "shell/log-save.h"
#include "ui/application.h"
#include "ui/images.h"
#include "ui/tray.h"
#include "util/log.h"
#include "win/instance-mutex.h"

namespace ui {

// Records from any thread, written by the GUI thread in their order. The
// first record queued wakes the GUI thread. A queue made before the main
// window writes the log file at once and holds the lines for the view until
// a window attaches.
class LogQueue : public std::enable_shared_from_this<LogQueue> {
 public:
  LogQueue() = default;

  // There are three cases under the lock. With no window and no holding, the record is dropped.
  // While holding, the file is written now and the line kept. Once attached, the record is queued,
  // and only the push that finds no flush pending requests one.
  void Push(int level, std::string_view message) {
    bool wake = false;
    {
      std::lock_guard lock(_lock);
      if (!_frame) {
        if (!_holding) return;
        // Under the lock, so that file and view keep the same order.
        std::string line = WriteLogRecord(level, message, std::time(nullptr));
        if (!line.empty()) _heldLines.push_back(std::move(line));
        return;
      }
      _records.push_back({level, std::string(message), std::time(nullptr)});
      wake = !_flushQueued;
      _flushQueued = true;
    }
    // On the GUI thread the flush runs at once. The queued call keeps the queue alive by
    // shared_ptr, so it may run after the window is gone, and Flush then finds no window and
    // returns.
    if (wxThread::IsMain()) {
      Flush();
    } else if (wake && wxTheApp) {
      wxTheApp->CallAfter([self = shared_from_this()] { self->Flush(); });
    }
  }

  void Flush() {
    std::deque<Record> records;
    MainFrame* frame;
    {
      std::lock_guard lock(_lock);
      if (!_frame) return;
      // The batch is swapped out so the window is written outside the lock, and other threads'
      // pushes don't wait on the view.
      records.swap(_records);
      _flushQueued = false;
      frame = _frame;
    }
    for (const Record& record : records) frame->WriteRecord(record.level, record.message, record.when);
  }

  // Until Attach (or Release), records go to the log file and wait for the view.
  void Hold() {
    std::lock_guard lock(_lock);
    _holding = true;
  }

  // The window shows the held lines, then takes every new record. GUI thread.
  void Attach(MainFrame* frame) {
    std::deque<std::string> lines;
    {
      std::lock_guard lock(_lock);
      lines.swap(_heldLines);
      // The window is set and holding ends under one lock, so every record lands either among the
      // held lines or in the queue.
      _frame = frame;
      _holding = false;
    }
    // Records of other threads queued meanwhile are flushed later, on this thread.
    for (const std::string& line : lines) frame->AppendLine(line);
  }

  // No window will come: records go nowhere from now on.
  void Release() {
    std::lock_guard lock(_lock);
    _holding = false;
    _heldLines.clear();
  }

  void Detach() {
    std::lock_guard lock(_lock);
    _frame = nullptr;
    _holding = false;
    // Records still queued are dropped, and a flush already queued finds no window.
    _records.clear();
  }

 private:
  struct Record {
    int level;
    std::string message;
    std::time_t when;
  };

  std::mutex _lock;
  MainFrame* _frame = nullptr;
  bool _holding = false;
  std::deque<std::string> _heldLines;  // written to the file, not yet shown
  std::deque<Record> _records;
  bool _flushQueued = false;
};

namespace {

// The queue that holds records until the main window exists.
std::shared_ptr<LogQueue>& HeldQueue() {
  // The slot is allocated and never deleted, so it is never destroyed, whatever the order of
  // static destruction.
  static auto* held = new std::shared_ptr<LogQueue>;
  return *held;
}

void SinkInto(const std::shared_ptr<LogQueue>& queue) {
  // The sink owns a reference, so the queue lives as long as the sink stays installed.
  util::SetLogSink([queue](const util::LogRecord& record) { queue->Push(record.level, record.message); });
}

}  // namespace

namespace {

class DiscardLog : public wxLog {
 protected:
  void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override {}
};

}  // namespace

void SwitchLoggingOff() {
  // A held queue is emptied and forgotten, while a queue a window already took is left alone.
  if (auto held = std::exchange(HeldQueue(), nullptr)) held->Release();
  util::SetLogSink([](const util::LogRecord&) {});
  // No toolkit default target either: it would show its records in a box.
  wxLog::DontCreateOnDemand();
  wxLog* previous = wxLog::SetActiveTarget(new DiscardLog);
  if (!dynamic_cast<MainFrame*>(previous)) delete previous;
}

void HoldLogRecords() {
  auto& held = HeldQueue();
  // A queue from an earlier call is reused, so the lines it kept survive.
  if (!held) held = std::make_shared<LogQueue>();
  held->Hold();
  SinkInto(held);
}

int LogLevelOfMenuId(int id) {
  const int index = id - kIdLogError;
  // kIdLogInfo (114) gives index 2 and level 5, and any id outside 112..115 gives -1.
  return index >= 0 && index < static_cast<int>(kMenuLogLevels.size()) ? kMenuLogLevels[index] : -1;
}

namespace {

// The session number shown in the status bar (the X display number, else 0).
int SessionNumber() {
  const std::string name = win::GetInstanceMutexName();
  const size_t underscore = name.find('_');
  // No underscore gives 0, and so does a non-numeric tail, since atoi returns 0; a name ending in
  // "_12" gives 12.
  return underscore == std::string::npos ? 0 : std::atoi(name.c_str() + underscore + 1);
}

}  // namespace

// _checkedLevel starts at the current level so that the menu, built later, marks it.
MainFrame::MainFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style)
    : wxFrame(parent, id, title, pos, size, style, "frame"), _checkedLevel(util::GetLogLevel()) {
  SetIcon(ProgramIcon());

  Bind(wxEVT_CLOSE_WINDOW, &MainFrame::OnClose, this);
  Bind(wxEVT_SHOW, [](wxShowEvent& e) {
    TaskBarIcon::MenuStateChanged();
    e.Skip();
  });
  // Restored by the window manager (or never minimized, where none honours it).
  Bind(wxEVT_ICONIZE, [this](wxIconizeEvent& e) {
    // Restoring the window builds the content that ShowMinimized left unbuilt.
    if (!e.IsIconized()) BuildContent();
    e.Skip();
  });
  Bind(wxEVT_MENU, [](wxCommandEvent& e) { TaskBarIcon::OnMenuShowHide(e); }, kIdShowHide);
  Bind(wxEVT_MENU, [](wxCommandEvent& e) { TaskBarIcon::OnMenuExit(e); }, kIdExit);
  Bind(wxEVT_MENU, [](wxCommandEvent& e) { TaskBarIcon::OnMenuAbout(e); }, kIdAbout);
  // One handler serves the four level ids, so OnLogLevel always maps to a level in kMenuLogLevels.
  Bind(wxEVT_MENU, &MainFrame::OnLogLevel, this, kIdLogError, kIdLogDebug);
  Bind(wxEVT_MENU, &MainFrame::OnAutorunEnable, this, kIdAutorunEnable);
  Bind(wxEVT_MENU, &MainFrame::OnAutorunDisable, this, kIdAutorunDisable);
  Bind(wxEVT_MENU, &MainFrame::OnClearLog, this, kIdClearLog);
  Bind(wxEVT_MENU, &MainFrame::OnSaveLog, this, kIdSaveLog);

  // Last: this window becomes the log target of the program and the toolkit,
  // after the records held for it.
  _queue = std::exchange(HeldQueue(), nullptr);
  if (!_queue) _queue = std::make_shared<LogQueue>();
  // Hold must come before the sink, or a fresh queue would drop records arriving before Attach;
  // Attach then moves the held lines into the view.
  _queue->Hold();
  SinkInto(_queue);
  _queue->Attach(this);
  // The previous target, such as SwitchLoggingOff's DiscardLog, is deleted here.
  wxLog* previous = wxLog::SetActiveTarget(this);
  if (!dynamic_cast<MainFrame*>(previous)) delete previous;
}

MainFrame::~MainFrame() {
  // After this no record goes anywhere.
  if (wxLog::GetActiveTarget() == this) wxLog::SetActiveTarget(nullptr);
  // After this, no record reaches the queue, and Detach drops any record still waiting for a
  // flush.
  util::SetLogSink([](const util::LogRecord&) {});
  _queue->Detach();
}

bool MainFrame::Show(bool show) {
  // ShowMinimized calls Show while the window is minimized, and building then waits for the
  // restore.
  if (show && !_showingMinimized) BuildContent();
  return wxFrame::Show(show);
}

void MainFrame::Iconize(bool iconize) {
  if (!iconize) BuildContent();
  wxFrame::Iconize(iconize);
}

void MainFrame::ShowMinimized() {
  _showingMinimized = true;
  Iconize(true);
  // The window is iconized first so it appears minimized, and the flag keeps Show from building.
  Show();
  _showingMinimized = false;
}

wxTextCtrl* MainFrame::GetLogTextCtrl() {
  BuildContent();
  return _logView;
}

wxString MainFrame::GetLogText() const {
  return _logView ? _logView->GetValue() : wxString::FromUTF8(_heldLog.data(), _heldLog.size());
}

void MainFrame::BuildContent() {
  // Content is built only once, and the log view's existence marks that it has been.
  if (_logView) return;
  BuildMenuBar();
  // The menu items exist only now, so the level and autorun marks kept meanwhile are applied here.
  CheckLogLevelItem(_checkedLevel);
  UpdateAutorunItems(Application::IsAutorunEnabled());

  _logView = new wxTextCtrl(this, wxID_ANY, wxString::FromUTF8(_heldLog.data(), _heldLog.size()), wxDefaultPosition,
                            wxDefaultSize, wxTE_MULTILINE | wxTE_READONLY | wxHSCROLL, wxDefaultValidator, "text");
  _logView->SetFont(wxFont(8, wxFONTFAMILY_MODERN, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL));
  _logView->SetInsertionPointEnd();
  // Swapping with an empty string frees the held text's buffer, not just its length.
  std::string().swap(_heldLog);

  _statusBar = CreateStatusBar(4, wxSTB_SIZEGRIP, wxID_ANY, "statusBar");
  // Field 0 is twice as wide as each other field, so 500 pixels splits about 200/100/100/100.
  // Field 2 stays empty.
  const int widths[4] = {-2, -1, -1, -1};
  _statusBar->SetStatusWidths(4, widths);
  _statusBar->SetStatusText(wxString::Format("Version: %s", rurVersionText()), 0);
  _statusBar->SetStatusText(
      wxString::Format("PID: %lu, Session: %d", static_cast<unsigned long>(::getpid()), SessionNumber()), 1);
  // Field 3 shows the text SetStatusField kept while no status bar existed.
  _statusBar->SetStatusText(_statusField, 3);
  SendSizeEvent();  // the view fills what the bars leave
}

void MainFrame::BuildMenuBar() {
  auto* file = new wxMenu;
  file->Append(kIdShowHide, "Show/Hide Ventaro Desktop");
  file->Append(kIdExit, "Exit", "Close application");

  auto* levels = new wxMenu;
  const char* levelNames[4] = {"Error", "Warning", "Info", "Debug"};
  // Item i gets id kIdLogError + i, which matches the order of kMenuLogLevels.
  for (int i = 0; i < 4; ++i) _levelItems[i] = levels->AppendCheckItem(kIdLogError + i, levelNames[i]);
  auto* autorun = new wxMenu;
  _autorunEnable = autorun->Append(kIdAutorunEnable, "Enable", "Enable autorun at startup Windows");
  _autorunDisable = autorun->Append(kIdAutorunDisable, "Disable", "Disable autorun at startup Windows");
  auto* tools = new wxMenu;
  tools->AppendSubMenu(levels, "Log Level");
  tools->AppendSubMenu(autorun, "Autorun");
  tools->Append(kIdClearLog, "Clear Log", "Delete all log on screen");
  tools->Append(kIdSaveLog, "Save Log to File...", "Save the current log on file");

  auto* help = new wxMenu;
  help->Append(kIdAbout, "About...");

  auto* bar = new wxMenuBar;
  bar->Append(file, "&File");
  bar->Append(tools, "&Tools");
  bar->Append(help, "&Help");
  SetMenuBar(bar);
}

void MainFrame::CheckLogLevelItem(int level) {
  _checkedLevel = level;
  // Before the menu exists, only the level is stored. A level not in kMenuLogLevels checks no
  // item.
  if (!_levelItems[0]) return;
  for (size_t i = 0; i < _levelItems.size(); ++i) _levelItems[i]->Check(kMenuLogLevels[i] == level);
}

void MainFrame::UpdateAutorunItems(bool enabled) {
  if (!_autorunEnable) return;  // the items read the setting when they are made
  _autorunEnable->Enable(!enabled);
  _autorunDisable->Enable(enabled);
}

void MainFrame::SetStatusField(const wxString& text) {
  _statusField = text;
  if (_statusBar) _statusBar->SetStatusText(text, 3);
}

void MainFrame::WriteRecord(int level, std::string_view message, std::time_t when) {
  AppendLine(WriteLogRecord(level, message, when));
}

void MainFrame::AppendLine(std::string_view line) {
  if (line.empty()) return;
  // Before the view exists, lines collect in _heldLog, which BuildContent moves into the view.
  if (_logView)
    _logView->AppendText(wxString::FromUTF8(line.data(), line.size()));
  else
    _heldLog += line;
}

void MainFrame::DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) {
  const int ourLevel = static_cast<int>(level);
  // The toolkit's level is used as the program's level and filtered the same way. Going through
  // the queue keeps these records in order with the program's own.
  if (!util::IsLogEnabled(ourLevel)) return;
  const wxScopedCharBuffer text = message.utf8_str();
  _queue->Push(ourLevel, std::string_view(text.data(), text.length()));
}

void MainFrame::OnClose(wxCloseEvent& event) {
  // A vetoable close only hides or minimizes the window. A forced close, such as Close(true) at
  // session end, is skipped on to the default handling.
  if (event.CanVeto()) {
    if (_minimizeForHide)
      Iconize(true);
    else
      Hide();
    event.Veto();
    return;
  }
  event.Skip();
}

void MainFrame::OnLogLevel(wxCommandEvent& event) {
  const int level = LogLevelOfMenuId(event.GetId());
  util::SetLogLevel(level);
  CheckLogLevelItem(level);
  TaskBarIcon::MenuStateChanged();
}

void MainFrame::OnAutorunEnable(wxCommandEvent&) {
  Application::SetAutorun(true);
  UpdateAutorunItems(true);
  TaskBarIcon::MenuStateChanged();
}

void MainFrame::OnAutorunDisable(wxCommandEvent&) {
  Application::SetAutorun(false);
  UpdateAutorunItems(false);
  TaskBarIcon::MenuStateChanged();
}

void MainFrame::OnClearLog(wxCommandEvent&) {
  if (_logView) _logView->Clear();
  // This clears both the view and the text held for a view that is not built yet.
  std::string().swap(_heldLog);
}

void MainFrame::OnSaveLog(wxCommandEvent&) { SaveLogText(GetLogText()); }

void SaveLogText(const wxString& text) {
  DialogProvider* provider = GetDialogProvider();
  // No provider, or a cancelled file choice, ends with no message. Only the open-failed and saved
  // results show one.
  if (!provider) return;
  const auto path = provider->ChooseFileToSave("Select a file", "Log File(*.log)|*.log");
  if (!path) return;
  const wxScopedCharBuffer utf8 = text.utf8_str();
  switch (SaveLogToFile(*path, std::string_view(utf8.data(), utf8.length()))) {
    case SaveLogResult::kOpenFailed:
      provider->ShowMessage("Error opening the file.", "Ventaro Desktop", MessageButtons::kOk, MessageIcon::kError);
      break;
    case SaveLogResult::kSaved:
      provider->ShowMessage("File '" + *path + "' written correctly.", "Ventaro Desktop", MessageButtons::kOk,
                            MessageIcon::kInformation);
      break;
    case SaveLogResult::kWriteFailed:
      break;
  }
}

}  // namespace ui
