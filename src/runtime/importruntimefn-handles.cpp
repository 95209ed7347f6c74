// Font and bitmap handles of one worker: made through the spooler library's
// handle table, cached by font key, slot and picture path, freed together
// after each job.
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "platform/codepage.h"
#include "http/sha1.h"
#include "platform/gdi/gdi.h"
#include "runtime/dib-reader.h"
#include "runtime/importruntimefn.h"
#include "runtime/print-device.h"
#include "util/log.h"

namespace {

constexpr int kPointsPerInch = 72;
// A decoded picture larger than this is refused: a few bytes of JPEG header
// can claim 32767 x 32767 pixels.
constexpr uint64_t kMaxDecodedPicture = 256ull << 20;

// The library's H_lock, for the destroy call-backs (one library per process).
std::atomic<PwHandleLockFn> g_lockHandle{nullptr};

// Fonts whose handles went while a DC still had them selected: deleted as
// soon as no DC does.
std::mutex g_pendingFontsLock;
std::vector<uint32_t> g_pendingFonts;

void DeleteFontsNoLongerSelected(uint32_t font) {
  PrintDevice& device = rurPrintDevice();
  std::lock_guard<std::mutex> guard(g_pendingFontsLock);
  if (font) g_pendingFonts.push_back(font);
  std::erase_if(g_pendingFonts, [&](uint32_t f) { return device.DeleteFont(f); });
}

// The whole file, read into a buffer of its size; false when it cannot be
// opened or read.
bool ReadWholeFile(std::string_view path, std::vector<uint8_t>& bytes) {
  std::ifstream file(std::string(path), std::ios::binary | std::ios::ate);
  if (!file) return false;
  std::streamoff size = file.tellg();
  if (size < 0 || !file.seekg(0)) return false;
  try {
    bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc&) {
    return false;
  }
  file.read(reinterpret_cast<char*>(bytes.data()), size);
  return file.gcount() == size;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

// "jpg" and "JPG" exactly, "jpe" and "jpeg" in any case.
bool IsJpegExtension(std::string_view path) {
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  std::string_view ext = path.substr(dot + 1);
  return ext == "jpg" || ext == "JPG" || EqualsNoCase(ext, "jpe") || EqualsNoCase(ext, "jpeg");
}

// The pixel rows a decoded JPEG takes (rows padded to 4 bytes).
uint64_t DecodedPictureBytes(const JpegInfo& info) {
  if (info.width <= 0 || info.height <= 0 || info.bitsPerPixel <= 0) return 0;
  uint64_t stride = (static_cast<uint64_t>(info.width) * static_cast<uint64_t>(info.bitsPerPixel) + 31) / 32 * 4;
  return stride * static_cast<uint64_t>(info.height);
}

}  // namespace

std::string rurFontKeyText(const FontRequest& r) {
  std::string face = r.face ? win::WideToUtf8(std::u16string_view(r.face)) : std::string();
  char text[256];
  std::snprintf(text, sizeof(text), "h-%dw-%de-%do-%dw-%di-%du-%ds-%dc-%do-%dc-%dq-%df-%df-", r.size, r.width,
                r.escapement, r.orientation, r.weight, r.italic, r.underline, r.strikeout, r.charset, r.outPrecision,
                r.clipPrecision, r.quality, r.pitchAndFamily);
  return text + face;
}

void ImportRunTimeFn::SetHandleLock(PwHandleLockFn lock) { g_lockHandle.store(lock); }

// The destroy call-backs release what the host put into the object: the
// font (once no DC has it selected) and the packed picture.
void ImportRunTimeFn::HFreeFont(int32_t handle) {
  std::printf("HFreeFont: %u", static_cast<unsigned>(handle));
  PwHandleLockFn lock = g_lockHandle.load();
  auto* object = lock ? static_cast<FontObject*>(lock(handle)) : nullptr;
  if (!object || !object->b.handle) return;
  uint32_t font = static_cast<uint32_t>(object->b.handle);
  object->b.handle = 0;
  DeleteFontsNoLongerSelected(font);
}

void ImportRunTimeFn::HFreeBitmap(int32_t handle) {
  std::printf("HFreeBitmap: %u", static_cast<unsigned>(handle));
  PwHandleLockFn lock = g_lockHandle.load();
  auto* object = lock ? static_cast<BitmapObject*>(lock(handle)) : nullptr;
  if (!object || !object->hRawBmp) return;
  rurPrintDevice().GlobalFree(object->hRawBmp);
  object->hRawBmp = 0;
}

void ImportRunTimeFn::FreeCachedHandle(int32_t handle) {
  for (auto it = _names.begin(); it != _names.end();) {
    if (it->second == handle)
      it = _names.erase(it);
    else
      ++it;
  }
  if (_H_FREE) _H_FREE(handle, __FILE__, __LINE__, nullptr);
}

int32_t ImportRunTimeFn::MakeFont(const FontRequest& request) {
  if (!_printwell || !_HBUILDV || !_H_lock || !_H_FREE || !_w_class_font) return 0;
  std::string key = rurFontKeyText(request);
  VNT_LOG_DEBUG("HANDLE: %d, HASH: <<%s>>", request.slot, key.c_str());

  auto slot = _slots.find(request.slot);
  if (slot != _slots.end()) {
    int32_t old = slot->second;
    auto named = _names.find(key);
    if (named != _names.end() && named->second == old) return old;
    _slots.erase(slot);
    FreeCachedHandle(old);
  }

  // The DC the font is measured for: the caller's, the open job's or the
  // default printer's; the job DC is read and used under the spooler lock.
  std::lock_guard<std::recursive_mutex> guard(SpoolerLock());
  PrintDevice& device = rurPrintDevice();
  bool created = false;
  uint32_t dc = request.dc ? request.dc : GetPrinterDC(created);
  int32_t handle = _HBUILDV(*_w_class_font, 0, 0, __FILE__, __LINE__, "vnt font handle", nullptr);
  if (handle) {
    auto* object = static_cast<FontObject*>(_H_lock(handle));
    // Negative: the character height in the DC's pixels.
    int32_t height = -win::MulDiv(request.size, device.LogPixelsY(dc), kPointsPerInch);
    if (object) object->b.handle = static_cast<int32_t>(device.CreateFont(request, height));
    _names[key] = handle;
    _slots[request.slot] = handle;
  }
  if (created) device.DeleteDC(dc);
  return handle;
}

uint32_t ImportRunTimeFn::GetFont(int32_t slot) {
  auto it = _slots.find(slot);
  if (it == _slots.end() || !_H_get || !_w_class_font) return 0;
  auto* object = static_cast<FontObject*>(_H_get(it->second, *_w_class_font));
  return object ? static_cast<uint32_t>(object->b.handle) : 0;
}

uint32_t ImportRunTimeFn::GetPrinterDC(bool& created) {
  created = false;
  if (_w_hZelSpoolerDC && *_w_hZelSpoolerDC) return *_w_hZelSpoolerDC;
  uint32_t dc = CreateDefaultPrinterDC();
  created = dc != 0;
  return dc;
}

uint32_t ImportRunTimeFn::CreateDefaultPrinterDC() { return rurPrintDevice().CreateDefaultPrinterDC(); }

std::string rurBitmapKeyText(std::string_view path, std::span<const uint8_t> bytes) {
  http::Sha1Digest digest = http::Sha1(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  std::string key(path);
  key += '|';
  char hex[3];
  for (uint8_t b : digest) {
    std::snprintf(hex, sizeof hex, "%02x", b);
    key += hex;
  }
  return key;
}

int32_t ImportRunTimeFn::MakeBitmap(std::string_view path) {
  // Keyed by the bytes too: another picture sent under a name already used
  // in the job is another picture.
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, bytes)) return 0;
  std::string key = rurBitmapKeyText(path, bytes);
  auto it = _names.find(key);
  if (it != _names.end()) return it->second;
  if (!_printwell || !_HBUILDV || !_H_lock || !_H_FREE || !_w_class_bitmap) return 0;
  int32_t error = 0;
  uint32_t dib = LoadImage(path, bytes, &error);
  // A picture that cannot be loaded gets no handle and leaves nothing
  // cached, so the same name with good bytes loads afterwards.
  if (!dib) {
    VNT_LOG_DEBUG("MakeBitmap - '%.*s' not loaded, error:%d", static_cast<int>(path.size()), path.data(), error);
    return 0;
  }
  int32_t handle = _HBUILDV(*_w_class_bitmap, 0, 0, __FILE__, __LINE__, "vnt bitmap handle", nullptr);
  auto* object = handle ? static_cast<BitmapObject*>(_H_lock(handle)) : nullptr;
  if (!object) {
    if (handle) _H_FREE(handle, __FILE__, __LINE__, nullptr);
    rurPrintDevice().GlobalFree(dib);
    return 0;
  }
  object->hRawBmp = dib;
  _names.emplace(std::move(key), handle);
  return handle;
}

void ImportRunTimeFn::FreeHandle() {
  VNT_LOG_DEBUG("Free all handle");
  // A slot's handle whose key a newer font of another slot took over is
  // only in the slot map; each live handle is freed once.
  std::unordered_set<int32_t> handles;
  for (const auto& [name, handle] : _names) handles.insert(handle);
  for (const auto& [slot, handle] : _slots) handles.insert(handle);
  _slots.clear();
  _names.clear();
  if (_H_FREE)
    for (int32_t handle : handles) _H_FREE(handle, __FILE__, __LINE__, nullptr);
  DeleteFontsNoLongerSelected(0);
}

uint32_t ImportRunTimeFn::LoadImageFile(std::string_view path, int32_t* error) {
  if (IsJpegExtension(path)) return LoadJpegFile(path, error);
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, file)) {
    *error = kImageCannotOpen;
    return 0;
  }
  return LoadImage(path, file, error);
}

uint32_t ImportRunTimeFn::LoadJpegFile(std::string_view path, int32_t* error) {
  if (!IsJpegDecoderAvailable()) return 0;
  std::vector<uint8_t> file;
  if (!ReadWholeFile(path, file)) {
    *error = kImageCannotOpen;
    return 0;
  }
  return DecodeJpeg(file, error);
}

uint32_t ImportRunTimeFn::LoadImage(std::string_view path, std::span<const uint8_t> file, int32_t* error) {
  if (IsJpegExtension(path)) return IsJpegDecoderAvailable() ? DecodeJpeg(file, error) : 0;
  PrintDevice& device = rurPrintDevice();
  uint32_t block = 0;
  uint8_t* bytes = nullptr;
  int32_t status = rurReadPackedDib(file, [&](size_t size) -> uint8_t* {
    block = device.GlobalAlloc(size);
    bytes = block ? static_cast<uint8_t*>(device.GlobalLock(block)) : nullptr;
    return bytes;
  });
  if (bytes) device.GlobalUnlock(block);
  if (status) {
    if (block) device.GlobalFree(block);
    *error = status;
    return 0;
  }
  return block;
}

uint32_t ImportRunTimeFn::DecodeJpeg(std::span<const uint8_t> file, int32_t* error) {
  PrintDevice& device = rurPrintDevice();
  // The helper reads the file from a global block, bounded by its size.
  uint32_t fileBlock = rurStoreGlobalBlock(device, file);
  if (!fileBlock) {
    *error = kImageNoMemory;
    return 0;
  }
  auto* bytes = static_cast<const uint8_t*>(device.GlobalLock(fileBlock));
  JpegInfo info{};
  JpegImage image{};
  int32_t status = 0;
  if (!bytes) {
    status = kImageNoMemory;
  } else if (_jpeginfofrombuffer(bytes, &info) != 0) {
    status = kImageNotPicture;
  } else if (DecodedPictureBytes(info) > kMaxDecodedPicture) {
    VNT_LOG_DEBUG("LoadJpegFile - %dx%d pixels refused", info.width, info.height);
    status = kImageNoMemory;
  } else if (_allocDIB(&image, info.width, info.height, info.bitsPerPixel) != 0) {
    status = kImageNoMemory;
  } else if (_loadjpgfrombuffer(bytes, &image) != 0) {
    status = kImageCannotOpen;
    _freeimage(&image);
  }
  if (bytes) device.GlobalUnlock(fileBlock);
  device.GlobalFree(fileBlock);
  if (status) {
    *error = status;
    return 0;
  }
  void* dib = nullptr;
  if (_imagetodib(&image, &dib) != 0 || !dib) {
    *error = kImageNoMemory;
    _freeimage(&image);
    return 0;
  }
  uint32_t block = device.GlobalHandle(dib);
  if (block) device.GlobalUnlock(block);
  _freeimage(&image);
  if (!block) *error = kImageNoMemory;
  return block;
}
