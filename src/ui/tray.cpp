/*
 * Shows the program's tray icon either as an indicator or as the toolkit's legacy status icon,
 * with one set of menu handlers for both. The constructor binds every command to this object. For
 * the indicator it builds one lasting menu and hands its GTK widget to Indicator. g_indicatorTray
 * points at the icon whose indicator exists, so the static MenuStateChanged can refresh that menu
 * after any state change. The legacy icon instead gets a fresh menu from CreatePopupMenu each
 * time. The static show/hide, exit and about handlers reach the window through TheMainFrame, not
 * through an icon.
 */
#include "ui/tray.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/notifmsg.h>

#include "ui/about.h"
#include "ui/application.h"
#include "ui/frame.h"
#include "ui/images.h"
#include "ui/indicator.h"
#include "util/log.h"

namespace ui {
namespace {

// Null when there is no application or when the top window is not a MainFrame.
MainFrame* TheMainFrame() { return wxTheApp ? dynamic_cast<MainFrame*>(wxTheApp->GetTopWindow()) : nullptr; }

// The tray icon whose indicator menu follows the program's state.
TaskBarIcon* g_indicatorTray = nullptr;

// Indexed like kIdLogError + i and kMenuLogLevels[i], so the order of these three must match.
constexpr const char* kLevelNames[4] = {"Error", "Warning", "Info", "Debug"};

}  // namespace

TaskBarIcon::TaskBarIcon(MainFrame* frame, TrayHost host) : _frame(frame) {
  // Double clicks on the legacy icon go through the show/hide command.
  Bind(wxEVT_TASKBAR_LEFT_DCLICK, &TaskBarIcon::OnLeftDoubleClick, this);
  Bind(wxEVT_MENU, &TaskBarIcon::OnMenuShowHide, kIdShowHide);
  Bind(wxEVT_MENU, &TaskBarIcon::OnMenuExit, kIdExit);
  Bind(wxEVT_MENU, &TaskBarIcon::OnMenuAbout, kIdAbout);
  Bind(wxEVT_MENU, &TaskBarIcon::OnSaveLog, this, kIdSaveLogTray);
  // One binding covers the range kIdLogError..kIdLogDebug, which needs the four level ids FillMenu
  // makes from kIdLogError + i to be consecutive.
  Bind(wxEVT_MENU, &TaskBarIcon::OnLogLevel, this, kIdLogError, kIdLogDebug);
  Bind(wxEVT_MENU, &TaskBarIcon::OnAutorun, this, kIdAutorunEnable, kIdAutorunDisable);
  // The legacy icon needs nothing more: its menu is built on demand in CreatePopupMenu.
  if (host != TrayHost::kStatusNotifier) return;

  // The indicator's menu: the status line, then the popup's items. Its
  // commands come to this object like the popup's.
  _indicatorMenu = std::make_unique<wxMenu>();
  _statusItem = _indicatorMenu->Append(wxID_ANY, "Ventaro Desktop");
  _statusItem->Enable(false);
  _indicatorMenu->AppendSeparator();
  FillMenu(_indicatorMenu.get());
  // Filled, then brought up to date, so the first display already shows the current state.
  UpdateMenu(_indicatorMenu.get());
  // Commands chosen in the GTK menu come here, where the bindings above handle them.
  _indicatorMenu->SetEventHandler(this);
  wxMenuItem* showHide = _indicatorMenu->FindItem(kIdShowHide);
  // The fallback runs through CallAfter, so the switch to the legacy icon happens later on the
  // event loop and not inside the indicator's own callback.
  _indicator = Indicator::Create(GTK_MENU(_indicatorMenu->m_menu), showHide ? showHide->GetMenuItem() : nullptr,
                                 [this] { CallAfter(&TaskBarIcon::UseLegacyIcon); });
  // Only an indicator that was created registers, so without one MenuStateChanged does nothing.
  if (_indicator) g_indicatorTray = this;
}

void TaskBarIcon::UseLegacyIcon() {
  // Without a legacy tray the indicator stays: a watcher may still take it.
  if (!_indicator || !wxTaskBarIcon::IsAvailable()) return;
  VNT_LOG_WARNING("The icon goes to the legacy system tray instead");
  // Unregistered before the indicator goes, so later menu updates skip this menu.
  if (g_indicatorTray == this) g_indicatorTray = nullptr;
  _indicator.reset();
  // Uses the tooltip saved by ShowStatus, because the legacy icon has not shown one yet.
  SetIcon(ProgramIcon(), _tooltip);
}

TaskBarIcon::~TaskBarIcon() {
  // Clears the registration so MenuStateChanged can never reach a destroyed icon.
  if (g_indicatorTray == this) g_indicatorTray = nullptr;
  _indicator.reset();  // before the menu it shows
}

void TaskBarIcon::ShowStatus(const wxString& tooltip) {
  _tooltip = tooltip;
  if (_statusItem) _statusItem->SetItemLabel(tooltip);
  if (_indicator) {
    _indicator->SetTitle(tooltip.utf8_string());
    return;
  }
  // The legacy icon takes its image and tooltip together on each status change.
  SetIcon(ProgramIcon(), tooltip);
}

void TaskBarIcon::Remove() {
  if (g_indicatorTray == this) g_indicatorTray = nullptr;
  _indicator.reset();
  RemoveIcon();
}

void TaskBarIcon::ShowBalloonText(const wxString& title, const wxString& text) {
  wxNotificationMessage notification(title, text);
  notification.Show(wxNotificationMessage::Timeout_Auto);
}

void TaskBarIcon::MenuStateChanged() {
  if (g_indicatorTray) g_indicatorTray->UpdateMenu(g_indicatorTray->_indicatorMenu.get());
}

wxMenu* TaskBarIcon::CreatePopupMenu() {
  // A new menu on each request; wxTaskBarIcon deletes it after use.
  auto* menu = new wxMenu;
  FillMenu(menu);
  UpdateMenu(menu);
  return menu;
}

void TaskBarIcon::FillMenu(wxMenu* menu) {
  // GTK menus have no default (bold) item; the item comes first instead.
  menu->Append(kIdShowHide, "Show Ventaro Desktop");
  menu->AppendSeparator();

  auto* autorunMenu = new wxMenu;
  _popupEnable = autorunMenu->Append(kIdAutorunEnable, "Enable");
  _popupDisable = autorunMenu->Append(kIdAutorunDisable, "Disable");
  menu->AppendSubMenu(autorunMenu, "Autorun");

  auto* levels = new wxMenu;
  for (int i = 0; i < 4; ++i) levels->AppendCheckItem(kIdLogError + i, kLevelNames[i]);
  menu->AppendSubMenu(levels, "Log Level");
  menu->Append(kIdSaveLogTray, "Save Log on file");
  menu->AppendSeparator();
  menu->Append(kIdAbout, "About...");
  menu->AppendSeparator();
  menu->Append(kIdExit, "Exit");
}

void TaskBarIcon::UpdateMenu(wxMenu* menu) {
  const bool shown = _frame && _frame->IsShown();
  // FindItem calls here expect a menu already filled by FillMenu.
  menu->FindItem(kIdShowHide)->SetItemLabel(shown ? "Hide Ventaro Desktop" : "Show Ventaro Desktop");
  const bool autorun = Application::IsAutorunEnabled();
  menu->FindItem(kIdAutorunEnable)->Enable(!autorun);
  menu->FindItem(kIdAutorunDisable)->Enable(autorun);
  // Only the item whose level matches the current log level is checked.
  for (int i = 0; i < 4; ++i) menu->FindItem(kIdLogError + i)->Check(kMenuLogLevels[i] == util::GetLogLevel());
}

void TaskBarIcon::OnLeftDoubleClick(wxTaskBarIconEvent&) {
  wxCommandEvent event(wxEVT_MENU, kIdShowHide);
  OnMenuShowHide(event);
}

void TaskBarIcon::OnMenuShowHide(wxCommandEvent&) {
  MainFrame* frame = TheMainFrame();
  if (!frame) return;
  // Without a tray the window toggles between minimized and restored instead of shown and hidden.
  if (frame->MinimizesInsteadOfHiding()) {
    // Without a tray the window must stay reachable: minimized, never hidden.
    if (frame->IsIconized()) {
      frame->Iconize(false);
      frame->Raise();
    } else {
      frame->Iconize(true);
    }
  } else if (frame->IsShown()) {
    frame->Hide();
  } else {
    frame->Show();
    // A window hidden while minimized would otherwise reappear still iconized.
    if (frame->IsIconized()) frame->Iconize(false);
    frame->Raise();
  }
  // Lets the indicator menu switch its Show/Hide label.
  MenuStateChanged();
}

void TaskBarIcon::OnMenuExit(wxCommandEvent&) {
  if (Application* app = GetApplication()) app->ExitMainLoop();
}

void TaskBarIcon::OnMenuAbout(wxCommandEvent&) {
  DlgAbout about;
  about.ShowModal();
}

void TaskBarIcon::OnSaveLog(wxCommandEvent&) {
  if (MainFrame* frame = TheMainFrame()) SaveLogText(frame->GetLogText());
}

void TaskBarIcon::OnLogLevel(wxCommandEvent& event) {
  util::SetLogLevel(LogLevelOfMenuId(event.GetId()));
  MenuStateChanged();
}

void TaskBarIcon::OnAutorun(wxCommandEvent& event) {
  const bool enable = event.GetId() == kIdAutorunEnable;
  Application::SetAutorun(enable);
  // Updates the items this icon filled last and the main window's items. The indicator menu
  // follows through MenuStateChanged.
  if (_popupEnable) _popupEnable->Enable(!enable);
  if (_popupDisable) _popupDisable->Enable(enable);
  if (_frame) _frame->UpdateAutorunItems(enable);
  MenuStateChanged();
}

}  // namespace ui
