// The desktop's foreground window: the window the user works in when a
// request arrives (the browser, in practice). Services use it as the owner of
// their dialogs and as the window to capture.
#pragma once

#include "platform/gdi/gditypes.h"

namespace win {

// The X11 window id the window manager names active (_NET_ACTIVE_WINDOW of the
// default screen's root window); 0 without a display, without a window manager
// that says, or with no active window.
HWND GetForegroundWindow();

}  // namespace win
