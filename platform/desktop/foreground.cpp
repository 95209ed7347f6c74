#include "platform/desktop/foreground.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <memory>

namespace win {

HWND GetForegroundWindow() {
  // A connection of its own: Xlib connections are not shared between threads
  // here, and this is asked once per new worker.
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  if (!display) return 0;
  Atom active = XInternAtom(display.get(), "_NET_ACTIVE_WINDOW", True);
  if (active == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(display.get(), DefaultRootWindow(display.get()), active, 0, 1, False, XA_WINDOW,
                                  &type, &format, &count, &remaining, &data);
  HWND window = 0;
  if (status == Success && type == XA_WINDOW && format == 32 && count == 1 && data)
    window = static_cast<HWND>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return window;
}

}  // namespace win
