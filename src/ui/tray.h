// The tray icon: status tooltip, start-up balloon, show/hide on double click
// and the popup menu with the main window's commands.
//
// Where the desktop has a StatusNotifierItem watcher the icon is an indicator
// instead of the toolkit's legacy (XEmbed) status icon: its menu is the same
// popup, kept for the life of the icon and brought up to date whenever what
// it shows changes (the window shown or hidden, the log level, autostart),
// with the status text as its first, inactive line and as its title. Where
// no watcher takes the indicator after its tries, the legacy icon stands for
// it if the desktop has a legacy tray.
#pragma once

#include <wx/menu.h>
#include <wx/taskbar.h>

#include <memory>

#include "ui/tray-hosts.h"

namespace ui {

class Indicator;
class MainFrame;

class TaskBarIcon : public wxTaskBarIcon {
 public:
  // `host` is kStatusNotifier or kXEmbed.
  TaskBarIcon(MainFrame* frame, TrayHost host = TrayHost::kXEmbed);
  ~TaskBarIcon() override;

  // The icon with `tooltip`: the status icon's image and tooltip, or the
  // indicator's title and status line.
  void ShowStatus(const wxString& tooltip);
  // Takes the icon off the desktop.
  void Remove();

  // Shows the balloon as a desktop notification (also without a tray).
  static void ShowBalloonText(const wxString& title, const wxString& text);

  // What the menu shows may have changed: the indicator's menu follows.
  // GUI thread; does nothing without an indicator.
  static void MenuStateChanged();

  // Shared with the main window's menu bar: they act on the application and
  // its main window only.
  static void OnMenuShowHide(wxCommandEvent& event);
  static void OnMenuExit(wxCommandEvent& event);
  static void OnMenuAbout(wxCommandEvent& event);

 protected:
  wxMenu* CreatePopupMenu() override;

 private:
  // Appends the popup's items to `menu`.
  void FillMenu(wxMenu* menu);
  // Labels, checks and sensitivity of `menu` from the current state.
  void UpdateMenu(wxMenu* menu);
  void OnLeftDoubleClick(wxTaskBarIconEvent& event);
  void OnSaveLog(wxCommandEvent& event);
  void OnLogLevel(wxCommandEvent& event);
  void OnAutorun(wxCommandEvent& event);
  // No watcher took the indicator: the legacy icon stands for it where the
  // desktop has a legacy tray.
  void UseLegacyIcon();

  MainFrame* _frame;
  wxMenuItem* _popupEnable = nullptr;
  wxMenuItem* _popupDisable = nullptr;
  // The indicator and its menu (kStatusNotifier only).
  std::unique_ptr<wxMenu> _indicatorMenu;
  wxMenuItem* _statusItem = nullptr;
  std::unique_ptr<Indicator> _indicator;
  wxString _tooltip;  // the last status shown
};

}  // namespace ui
