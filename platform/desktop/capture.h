// Pictures of the screen and of windows (X11), and image files of them.
//
// Contract on Linux:
// - Pixels are 0x00RRGGBB, rows top-down, whatever the X server's visual.
// - The screen is the RandR primary output when the server names one, else
//   the whole root window.
// - A window is captured as it shows on the screen, without the window
//   manager's frame; parts outside the screen are black.
// - Every X request runs on a connection of the call's own; an X error (a
//   window that has gone) is a failed call, never a process exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/gditypes.h"

namespace win {

struct CapturedImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // width * height, top-down

  bool Empty() const { return width <= 0 || height <= 0; }
  // The part at (left, top) of width x height, clipped to the image (may
  // come out empty).
  CapturedImage Crop(int left, int top, int width, int height) const;
};

// The screen's size (the primary output's), false without a display.
bool GetScreenSize(int* width, int* height);

// The whole screen; false without a display or when the server's pixel
// format is not one of true colour.
bool CaptureScreen(CapturedImage* image);

// The window's rectangle in screen coordinates; false when there is no such
// window (or no display).
bool GetWindowScreenRect(HWND window, RECT* rect);

// The window's part inside `rect` (screen coordinates); false when the
// window has gone or its pixels cannot be read.
bool CaptureWindow(HWND window, const RECT& rect, CapturedImage* image);

// Writes the image in the format the file name's extension selects, in any
// letter case: ".bmp" a 24-bit bottom-up Windows bitmap, ".png" an 8-bit RGB
// PNG. The picture replaces the file whole (platform/replacefile.h): false,
// and the target as it was, for any other extension, an empty image, a
// target that is read-only or not a regular file (a FIFO, a link to a
// device), or a file that cannot be written.
bool WriteImageFile(const std::string& path, const CapturedImage& image);

}  // namespace win
