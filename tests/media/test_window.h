// A plain coloured window on an X server, shown where it is asked for; the
// test can also announce it as the active window, as a window manager would.
#pragma once

#include <cstdint>

// Last: Xlib's macros (None, Bool, Status) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

class TestWindow {
 public:
  // Opens its own connection to $DISPLAY; Ok() is false without one.
  TestWindow(int x, int y, unsigned width, unsigned height, unsigned long rgb) {
    _x = XOpenDisplay(nullptr);
    if (!_x) return;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = rgb;  // 24-bit true colour: the pixel is 0xRRGGBB
    attributes.override_redirect = True;  // placed exactly where asked
    _window = XCreateWindow(_x, DefaultRootWindow(_x), x, y, width, height, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel | CWOverrideRedirect, &attributes);
    XMapRaised(_x, _window);
    XSync(_x, False);
  }
  ~TestWindow() {
    if (!_x) return;
    XDestroyWindow(_x, _window);
    XCloseDisplay(_x);
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  bool Ok() const { return _x != nullptr; }
  uint32_t Id() const { return static_cast<uint32_t>(_window); }

  // Names the window in the root's _NET_ACTIVE_WINDOW.
  void Announce() {
    Atom active = XInternAtom(_x, "_NET_ACTIVE_WINDOW", False);
    XChangeProperty(_x, DefaultRootWindow(_x), active, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&_window), 1);
    XSync(_x, False);
  }

  void Raise() {
    XRaiseWindow(_x, _window);
    XSync(_x, False);
  }

  // Fills a rectangle of the window with another colour.
  void Fill(int x, int y, unsigned width, unsigned height, unsigned long rgb) {
    GC gc = XCreateGC(_x, _window, 0, nullptr);
    XSetForeground(_x, gc, rgb);
    XFillRectangle(_x, _window, gc, x, y, width, height);
    XFreeGC(_x, gc);
    XSync(_x, False);
  }

 private:
  Display* _x = nullptr;
  Window _window = 0;
};
