// The media service (request code 8): sounds, and pictures of the screen or
// of the browser window the client works in, written to image files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "worker.h"

namespace util {
class BufferReader;
}

enum : uint16_t {
  kMediaPlaySound = 1,
  kMediaCaptureDesktop = 2,
  kMediaCaptureImage = 3,
};

// The ServiceHandler of request code 8.
uint8_t* rurMediaHandler(Worker* worker, util::BufferReader* reader, uint32_t* length);

// Plays a sound file from memory, or, when `name` (a client path) is no
// readable regular file (of at most 64 MiB), lets the player take it as an
// alias. Stops the
// playing sound first unless flags hold SND_NOSTOP. The client's SND_MEMORY
// bit is ignored. True when the sound played (or started, with SND_ASYNC).
bool PlaySoundFile(const std::string& name, uint32_t flags);

// CAPTURE DESKTOP: 1 when the image file (a client path, no folder tokens)
// was written, else 0.
int32_t rurCaptureDesktop(const std::string& name);

// The window a browser's page is captured from and the offsets its frame
// adds to the client's top and left; false for a browser outside the table.
struct BrowserWindow {
  WindowId window = 0;
  uint16_t addTop = 0;
  uint16_t addLeft = 0;
};
bool rurFindBrowserWindow(std::string_view browser, WindowId parent, BrowserWindow* found);

// CAPTURE IMAGE: 1 when written, 0 when not (unknown extension, folder
// missing, a crop outside the picture), -6 when there is no window to
// capture, -2 when its pixels cannot be read.
int32_t rurCaptureImage(WindowId parent, std::string_view browser, const std::string& name, uint16_t top,
                        uint16_t left, uint16_t width, uint16_t height);
