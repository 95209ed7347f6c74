/*
 * Returns the X11 id of a GTK widget's window, realising the widget first so that a window exists
 * before it is shown.
 */
#include "ui/main-window-id.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace ui {

uint32_t X11WindowId(void* gtkWidget) {
  auto* widget = static_cast<GtkWidget*>(gtkWidget);
  if (!widget) return 0;
  gtk_widget_realize(widget);
  GdkWindow* window = gtk_widget_get_window(widget);
  return window && GDK_IS_X11_WINDOW(window) ? static_cast<uint32_t>(GDK_WINDOW_XID(window)) : 0;
}

}  // namespace ui
