// The program's StatusNotifierItem, through libayatana-appindicator3, which
// is loaded at run time: the program still runs, with the legacy tray or
// none, where the library is not installed.
//
// An indicator has no tooltip and no click of its own: the host shows its
// title and opens its menu (a GtkMenu exported over com.canonical.dbusmenu,
// which follows later changes of labels, checks and sensitivity). A middle
// click runs the menu item given as the secondary target. GUI thread only.
#pragma once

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
  // outlive it); nullptr when the library is missing.
  static std::unique_ptr<Indicator> Create(GtkMenu* menu, GtkWidget* secondaryTarget);

  ~Indicator();
  Indicator(const Indicator&) = delete;
  Indicator& operator=(const Indicator&) = delete;

  void SetTitle(const std::string& title);

 private:
  explicit Indicator(void* indicator) : _indicator(indicator) {}

  void* _indicator;  // AppIndicator*
};

}  // namespace ui
