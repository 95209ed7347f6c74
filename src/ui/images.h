// The program's own images, embedded in the binary.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>

namespace ui {

// The 32 x 32 program icon of the tray, the main window and every status change.
wxIcon ProgramIcon();
// The about box's 440 x 275 splash.
wxBitmap SplashBitmap();

}  // namespace ui
