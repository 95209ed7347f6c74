// The foreground window as the window manager announces it, on a private X
// server where the test plays the window manager.
#include <gtest/gtest.h>

#include "platform/desktop/foreground.h"
#include "shell/temp_dir.h"
#include "shell/xvfb.h"

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

TEST(ForegroundWindow, IsTheActiveWindowTheWindowManagerNames) {
  shelltest::Xvfb xvfb;
  ASSERT_FALSE(xvfb.display().empty());
  shelltest::ScopedEnv display("DISPLAY", ":" + xvfb.display());

  EXPECT_EQ(win::GetForegroundWindow(), 0u);  // no window manager has said

  Display* x = XOpenDisplay(nullptr);
  ASSERT_NE(x, nullptr);
  Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 100, 100, 0, 0, 0);
  Atom active = XInternAtom(x, "_NET_ACTIVE_WINDOW", False);
  XChangeProperty(x, DefaultRootWindow(x), active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&window), 1);
  XSync(x, False);
  EXPECT_EQ(win::GetForegroundWindow(), static_cast<win::HWND>(window));

  Window none = 0;
  XChangeProperty(x, DefaultRootWindow(x), active, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&none), 1);
  XSync(x, False);
  EXPECT_EQ(win::GetForegroundWindow(), 0u);
  XCloseDisplay(x);
}

TEST(ForegroundWindow, NoDisplayGivesNone) {
  shelltest::ScopedEnv display("DISPLAY", ":9999");
  EXPECT_EQ(win::GetForegroundWindow(), 0u);
}

}  // namespace
