#include "ui/tray-hosts.h"

#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <wx/taskbar.h>

#include "ui/indicator.h"

namespace ui {

bool HasStatusNotifierWatcher() {
  // Never autolaunch a bus just to ask: no session bus means no watcher.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return false;
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", "org.kde.StatusNotifierWatcher"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      2000, nullptr, &error);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_clear_error(&error);
  g_object_unref(bus);
  return owned;
}

bool HasWindowManager() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return true;
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  XWindowAttributes root{};
  if (!XGetWindowAttributes(x, DefaultRootWindow(x), &root)) return true;
  // Only one client can redirect the root window's structure requests: the
  // window manager, whatever its kind or age.
  return (root.all_event_masks & SubstructureRedirectMask) != 0;
}

TrayHost DetectTrayHost() {
  if (HasStatusNotifierWatcher() && Indicator::IsAvailable()) return TrayHost::kStatusNotifier;
  // The toolkit's own test: an owner of the _NET_SYSTEM_TRAY_S<screen> selection.
  if (wxTaskBarIcon::IsAvailable()) return TrayHost::kXEmbed;
  return TrayHost::kNone;
}

}  // namespace ui
