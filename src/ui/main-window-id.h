// The X11 window id behind a toolkit window (kept apart from the toolkit's
// headers: X11's macros clash with them).
#pragma once

#include <cstdint>

namespace ui {

// The X11 id of a GTK widget's window (realised, not shown, when needed);
// 0 when it has none or the display is not X11.
uint32_t X11WindowId(void* gtkWidget);

}  // namespace ui
