// The tray icon: status tooltip, start-up balloon, show/hide on double click
// and the popup menu with the main window's commands.
#pragma once

#include <wx/menu.h>
#include <wx/taskbar.h>

namespace ui {

class MainFrame;

class TaskBarIcon : public wxTaskBarIcon {
 public:
  explicit TaskBarIcon(MainFrame* frame);

  // Shows the balloon as a desktop notification.
  void ShowBalloonText(const wxString& title, const wxString& text);

  // Shared with the main window's menu bar: they act on the application and
  // its main window only.
  static void OnMenuShowHide(wxCommandEvent& event);
  static void OnMenuExit(wxCommandEvent& event);
  static void OnMenuAbout(wxCommandEvent& event);

 protected:
  wxMenu* CreatePopupMenu() override;

 private:
  void OnLeftDoubleClick(wxTaskBarIconEvent& event);
  void OnSaveLog(wxCommandEvent& event);
  void OnLogLevel(wxCommandEvent& event);
  void OnAutorun(wxCommandEvent& event);

  MainFrame* _frame;
  wxMenuItem* _popupEnable = nullptr;
  wxMenuItem* _popupDisable = nullptr;
};

}  // namespace ui
