#include "protocol/protocol-media.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/desktop/capture.h"
#include "platform/hostpath.h"
#include "platform/winerror.h"
#include "platform/sound/mmsystem.h"
#include "protocol/protocol.h"
#include "util/buffer.h"
#include "util/log.h"

namespace {

constexpr std::string_view kDisplayPrefix = "@[DISPLAY]:";

uint8_t* Reply(const std::string& text, uint32_t* length) {
  VNT_LOG_DEBUG("\texit - response:'%s'", text.c_str());
  return rurTextReply(text, length);
}

std::string StatusReply(int32_t status, bool blank) {
  char text[64];
  std::snprintf(text, sizeof text, "{\"response\": true, \"status\": %d%s}", status, blank ? " " : "");
  return text;
}

}  // namespace

bool PlaySoundFile(const std::string& name, uint32_t flags) {
  // SND_MEMORY would make the player read the name's text as a sound image.
  flags &= ~win::SND_MEMORY;
  auto image = std::make_shared<std::vector<uint8_t>>();
  std::string file;
  win::DWORD error = win::ToHostPath(name, &file);
  // Neither a file nor an alias: the system would play the name before the NUL.
  if (error == win::ERROR_INVALID_NAME) return false;
  if (error == win::ERROR_SUCCESS && win::ReadSoundFile(file, image.get())) {
    if (!(flags & win::SND_NOSTOP)) win::sndPlaySound(nullptr, 0);
    return win::sndPlaySoundMemory(std::move(image), flags);
  }
  if (!(flags & win::SND_NOSTOP)) win::sndPlaySound(nullptr, flags);
  return win::sndPlaySound(name.c_str(), flags);
}

namespace {

// The client's file name as a host path; empty when it has none (the image
// is then not written).
std::string ImagePath(const std::string& name) {
  std::string path;
  if (win::ToHostPath(name, &path) != win::ERROR_SUCCESS) path.clear();
  return path;
}

}  // namespace

int32_t rurCaptureDesktop(const std::string& name) {
  std::string path = ImagePath(name);
  if (path.empty()) {
    VNT_LOG_ERROR("MEDIA|CAPTURE DESKTOP: '%s' names no file", name.c_str());
    return 0;
  }
  win::CapturedImage image;
  if (!win::CaptureScreen(&image)) {
    VNT_LOG_ERROR("MEDIA|CAPTURE DESKTOP: the screen cannot be read");
    return 0;
  }
  if (!win::WriteImageFile(path, image)) {
    VNT_LOG_ERROR("MEDIA|CAPTURE DESKTOP: cannot write the image file '%s'", name.c_str());
    return 0;
  }
  return 1;
}

bool rurFindBrowserWindow(std::string_view browser, WindowId parent, BrowserWindow* found) {
  // The browsers' own child windows do not exist on X11: the page is
  // captured from the browser's top window, with the frame offsets each
  // browser adds there.
  struct Entry {
    std::string_view name;
    uint16_t addTop, addLeft;
  };
  static constexpr Entry kBrowsers[] = {
      {"Firefox", 80, 8}, {"Edge", 77, 0}, {"Chrome", 0, 0}, {"Opera", 0, 0}, {"Safari", 0, 0}, {"IE", 0, 0},
  };
  for (const Entry& e : kBrowsers) {
    if (e.name == browser) {
      *found = BrowserWindow{parent, e.addTop, e.addLeft};
      return true;
    }
  }
  return false;
}

int32_t rurCaptureImage(WindowId parent, std::string_view browser, const std::string& name, uint16_t top,
                        uint16_t left, uint16_t width, uint16_t height) {
  std::string path = ImagePath(name);
  if (path.empty()) {
    VNT_LOG_ERROR("MEDIA|CAPTURE IMAGE: '%s' names no file", name.c_str());
    return 0;
  }
  BrowserWindow target;
  win::RECT rect{};
  if (!rurFindBrowserWindow(browser, parent, &target) || !win::GetWindowScreenRect(target.window, &rect)) return -6;
  top = static_cast<uint16_t>(top + target.addTop);
  left = static_cast<uint16_t>(left + target.addLeft);
  int screenWidth = 0, screenHeight = 0;
  if (!win::GetScreenSize(&screenWidth, &screenHeight)) return -2;
  rect.right = std::min<win::LONG>(rect.right, screenWidth);
  rect.bottom = std::min<win::LONG>(rect.bottom, screenHeight);
  win::CapturedImage image;
  // A window that went away meanwhile is no window; one that stays but
  // cannot be read is the screen failing.
  if (!win::CaptureWindow(target.window, rect, &image)) return win::GetWindowScreenRect(target.window, &rect) ? -2 : -6;
  if (width > 0 && height > 0) image = image.Crop(left, top, width, height);
  if (!win::WriteImageFile(path, image)) {
    VNT_LOG_ERROR("MEDIA|CAPTURE IMAGE: no image written to '%s'", name.c_str());
    return 0;
  }
  return 1;
}

namespace {

const std::string kFailure = "{\"response\": false}";

// The methods; each reads its parameters after the method code.
uint8_t* Play(Worker*, util::BufferReader* reader, uint32_t* length) {
  std::string name;
  uint32_t flags = 0;
  if (!reader->GetString(&name) || !reader->GetULong(&flags)) return Reply(kFailure, length);
  VNT_LOG_DEBUG("\tparameters - name:'%s', flags:%u", name.c_str(), flags);
  if (name.compare(0, kDisplayPrefix.size(), kDisplayPrefix) == 0) name.erase(0, kDisplayPrefix.size());
  return Reply(StatusReply(PlaySoundFile(name, flags) ? 1 : 0, false), length);
}

uint8_t* CaptureDesktop(Worker*, util::BufferReader* reader, uint32_t* length) {
  std::string path;
  uint32_t depth = 0;  // only recorded on the picture: files are true colour
  if (!reader->GetString(&path) || !reader->GetULong(&depth)) return Reply(kFailure, length);
  VNT_LOG_DEBUG("\tparameters - bitmapName:'%s'", path.c_str());
  return Reply(StatusReply(rurCaptureDesktop(path), true), length);
}

uint8_t* CaptureImage(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  std::string browser, path;
  uint32_t depth = 0;
  if (!reader->GetString(&browser) || !reader->GetString(&path) || !reader->GetULong(&depth))
    return Reply(kFailure, length);
  uint16_t top = 0, left = 0, width = 0, height = 0;
  if (reader->Remaining() > 0) {
    reader->GetUShort(&top) && reader->GetUShort(&left) && reader->GetUShort(&width) && reader->GetUShort(&height);
  }
  VNT_LOG_DEBUG("\tparameters - bitmapName:'%s', browserName:'%s', top:%u, left:%u, width:%u, height:%u",
                path.c_str(), browser.c_str(), top, left, width, height);
  WindowId parent = worker ? worker->GetParent() : 0;
  return Reply(StatusReply(rurCaptureImage(parent, browser, path, top, left, width, height), true), length);
}

constexpr ServiceMethod kMethods[] = {
    {kMediaPlaySound, "MEDIA|PLAY SOUND", Play},
    {kMediaCaptureDesktop, "MEDIA|CAPTURE DESKTOP", CaptureDesktop},
    {kMediaCaptureImage, "MEDIA|CAPTURE IMAGE", CaptureImage},
};

}  // namespace

uint8_t* rurMediaHandler(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  return rurRunMethod({kMethods, kMissingMethodAssertion}, worker, reader, length);
}
