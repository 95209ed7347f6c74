// The program's StatusNotifierItem, through libayatana-appindicator3, which
// is loaded at run time: the program still runs, with the legacy tray or
// none, where the library is not installed.
//
// An indicator has no tooltip and no click of its own: the host shows its
// title and opens its menu (a GtkMenu exported over com.canonical.dbusmenu,
// which follows later changes of labels, checks and sensitivity). A middle
// click runs the menu item given as the secondary target. GUI thread only.
//
// The library never tries again once its first attempt to register the item
// has failed: when its own request for the session bus fails, or is answered
// after its watch on the watcher's name (it then asks the watcher without a
// connection), as on a loaded machine or at a login whose bus answers
// slowly. Until the watcher has taken the item, the indicator is therefore
// replaced by a new one after a pause that doubles each time, on the GUI
// thread's main loop; after the last try the owner is told.
#pragma once

#include <functional>
#include <memory>
#include <string>

typedef struct _GtkMenu GtkMenu;
typedef struct _GtkWidget GtkWidget;

namespace ui {

class Indicator {
 public:
  // True when the library and its entry points load.
  static bool IsAvailable();

  // An active indicator showing the program icon with `menu` (which must
  // outlive it); nullptr when the library is missing. `onGiveUp` runs on the
  // GUI thread when no watcher has taken the item after the last try.
  static std::unique_ptr<Indicator> Create(GtkMenu* menu, GtkWidget* secondaryTarget,
                                           std::function<void()> onGiveUp = {});

  ~Indicator();
  Indicator(const Indicator&) = delete;
  Indicator& operator=(const Indicator&) = delete;

  void SetTitle(const std::string& title);

  // True once a watcher has taken the item.
  bool registered() const { return _registered; }

 private:
  Indicator(GtkMenu* menu, GtkWidget* secondaryTarget, std::function<void()> onGiveUp)
      : _menu(menu), _secondaryTarget(secondaryTarget), _onGiveUp(std::move(onGiveUp)) {}

  // A new library indicator with the icon, menu and title; false when the
  // library made none.
  bool Build();
  // Takes the current library indicator off the bus.
  void Drop();
  // Checks after `delayMs` whether the watcher has taken the item.
  void ScheduleCheck(unsigned delayMs);
  void Check();

  GtkMenu* _menu;
  GtkWidget* _secondaryTarget;
  std::function<void()> _onGiveUp;
  std::string _iconFolder;
  std::string _title;
  void* _indicator = nullptr;  // AppIndicator*
  bool _registered = false;
  unsigned _tries = 1;      // indicators made so far
  unsigned _delayMs = 0;    // the pause before the pending check
  unsigned _check = 0;      // GLib source of the pending check, 0 for none
};

}  // namespace ui
