// Which tray the desktop offers: a StatusNotifierItem watcher on the session
// bus (KDE, XFCE, GNOME with the AppIndicator extension and most others), a
// legacy XEmbed system tray, or none at all (plain GNOME, bare X servers).
#pragma once

namespace ui {

enum class TrayHost {
  kStatusNotifier,  // an indicator through libayatana-appindicator3
  kXEmbed,          // the toolkit's status icon in the legacy tray
  kNone,            // no tray: the main window stays reachable, minimized
                    // (hidden where no window manager could minimize it)
};

// Asks the session bus and the X server, on the GUI thread after the toolkit
// has started. A watcher counts only when the indicator library loads.
TrayHost DetectTrayHost();

// True unless the X server has no window manager (nothing could minimize a
// window there, or move or close it). Other display servers always have one.
bool HasWindowManager();

// True when org.kde.StatusNotifierWatcher has an owner on the session bus
// (false without a session bus).
bool HasStatusNotifierWatcher();

}  // namespace ui
