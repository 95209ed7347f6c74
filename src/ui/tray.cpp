#include "ui/tray.h"

#include <wx/app.h>
#include <wx/notifmsg.h>

#include "ui/about.h"
#include "ui/application.h"
#include "ui/frame.h"
#include "util/log.h"

namespace ui {
namespace {

MainFrame* TheMainFrame() { return wxTheApp ? dynamic_cast<MainFrame*>(wxTheApp->GetTopWindow()) : nullptr; }

}  // namespace

TaskBarIcon::TaskBarIcon(MainFrame* frame) : _frame(frame) {
  Bind(wxEVT_TASKBAR_LEFT_DCLICK, &TaskBarIcon::OnLeftDoubleClick, this);
  Bind(wxEVT_MENU, &TaskBarIcon::OnMenuShowHide, kIdShowHide);
  Bind(wxEVT_MENU, &TaskBarIcon::OnMenuExit, kIdExit);
  Bind(wxEVT_MENU, &TaskBarIcon::OnMenuAbout, kIdAbout);
  Bind(wxEVT_MENU, &TaskBarIcon::OnSaveLog, this, kIdSaveLogTray);
  Bind(wxEVT_MENU, &TaskBarIcon::OnLogLevel, this, kIdLogError, kIdLogDebug);
  Bind(wxEVT_MENU, &TaskBarIcon::OnAutorun, this, kIdAutorunEnable, kIdAutorunDisable);
}

void TaskBarIcon::ShowBalloonText(const wxString& title, const wxString& text) {
  wxNotificationMessage notification(title, text);
  notification.Show(wxNotificationMessage::Timeout_Auto);
}

wxMenu* TaskBarIcon::CreatePopupMenu() {
  auto* menu = new wxMenu;
  const bool shown = _frame && _frame->IsShown();
  // GTK menus have no default (bold) item; the item comes first instead.
  menu->Append(kIdShowHide, shown ? "Hide Ventaro Desktop" : "Show Ventaro Desktop");
  menu->AppendSeparator();

  const bool autorun = Application::IsAutorunEnabled();
  auto* autorunMenu = new wxMenu;
  _popupEnable = autorunMenu->Append(kIdAutorunEnable, "Enable");
  _popupDisable = autorunMenu->Append(kIdAutorunDisable, "Disable");
  _popupEnable->Enable(!autorun);
  _popupDisable->Enable(autorun);
  menu->AppendSubMenu(autorunMenu, "Autorun");

  auto* levels = new wxMenu;
  const char* names[4] = {"Error", "Warning", "Info", "Debug"};
  for (int i = 0; i < 4; ++i)
    levels->AppendCheckItem(kIdLogError + i, names[i])->Check(kMenuLogLevels[i] == util::GetLogLevel());
  menu->AppendSubMenu(levels, "Log Level");
  menu->Append(kIdSaveLogTray, "Save Log on file");
  menu->AppendSeparator();
  menu->Append(kIdAbout, "About...");
  menu->AppendSeparator();
  menu->Append(kIdExit, "Exit");
  return menu;
}

void TaskBarIcon::OnLeftDoubleClick(wxTaskBarIconEvent&) {
  wxCommandEvent event(wxEVT_MENU, kIdShowHide);
  OnMenuShowHide(event);
}

void TaskBarIcon::OnMenuShowHide(wxCommandEvent&) {
  MainFrame* frame = TheMainFrame();
  if (!frame) return;
  if (frame->IsShown()) {
    frame->Hide();
  } else {
    frame->Show();
    frame->Raise();
  }
}

void TaskBarIcon::OnMenuExit(wxCommandEvent&) {
  if (Application* app = GetApplication()) app->ExitMainLoop();
}

void TaskBarIcon::OnMenuAbout(wxCommandEvent&) {
  DlgAbout about;
  about.ShowModal();
}

void TaskBarIcon::OnSaveLog(wxCommandEvent&) {
  if (MainFrame* frame = TheMainFrame()) SaveLogText(frame->GetLogTextCtrl()->GetValue());
}

void TaskBarIcon::OnLogLevel(wxCommandEvent& event) { util::SetLogLevel(LogLevelOfMenuId(event.GetId())); }

void TaskBarIcon::OnAutorun(wxCommandEvent& event) {
  const bool enable = event.GetId() == kIdAutorunEnable;
  Application::SetAutorun(enable);
  if (_popupEnable) _popupEnable->Enable(!enable);
  if (_popupDisable) _popupDisable->Enable(enable);
  if (_frame) _frame->UpdateAutorunItems(enable);
}

}  // namespace ui
