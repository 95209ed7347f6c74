/*
 * Routes the bridge's printer, font and global-memory calls to one PrintDevice held in an atomic
 * pointer. The pointer starts at a platform-backed implementation and can be swapped for another.
 * PlatformPrintDevice forwards each call to the spooler and GDI layers, adding only font measuring
 * and default-printer DC setup. rurStoreGlobalBlock works through whichever device it is given: it
 * allocates, locks, copies and unlocks a block.
 */
#include "runtime/print-device.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/spooler/printersettings.h"
#include "platform/spooler/winspool.h"
#include "runtime/handle-objects.h"

namespace {

// The platform's spooler and GDI layers.
class PlatformPrintDevice final : public PrintDevice {
 public:
  std::u16string DefaultPrinterName() override {
    // The buffer holds 260 UTF-16 units; the returned string stops at the first NUL.
    win::WCHAR name[260] = {};
    win::DWORD size = 260;
    if (!win::GetDefaultPrinterW(name, &size)) return {};
    return std::u16string(name);
  }

  // The default printer with its default settings (what the silent
  // page-setup defaults give on Windows).
  uint32_t CreateDefaultPrinterDC() override {
    win::PrinterSettings settings;
    win::DevNamesText names;
    // If no settings are found for the empty printer name, or the device names cannot be read, the
    // result is 0 and no DC is created.
    if (!win::rurGetPrinterSettings(u"", settings) || !win::rurReadDevNamesW(settings.devNames, names)) return 0;
    return win::CreateDCW(nullptr, names.device.c_str(), nullptr, &settings.devMode);
  }
  void DeleteDC(uint32_t dc) override { win::DeleteDC(dc); }
  int32_t LogPixelsY(uint32_t dc) override { return dc ? win::GetDeviceCaps(dc, win::LOGPIXELSY) : 0; }
  uint32_t CreateFont(const FontRequest& r, int32_t height) override {
    return win::CreateFontW(height, r.width, r.escapement, r.orientation, r.weight, r.italic, r.underline,
                            r.strikeout, r.charset, r.outPrecision, r.clipPrecision, r.quality, r.pitchAndFamily,
                            r.face);
  }

  bool DeleteFont(uint32_t font) override {
    // A font still selected into a DC is left alone and reported as not deleted, so the caller
    // must try again later.
    if (win::IsObjectSelected(font)) return false;
    win::DeleteObject(font);
    return true;
  }

  // Measured as the library measures a print font on a DC: cell height with
  // the external leading, cell width the larger of a tenth of the digits'
  // width and the average width. The font's height is in device pixels, so
  // any DC gives the same numbers.
  bool GetFontInfo(uint32_t font, FontInfoRecord& info) override {
    if (!font) return false;
    win::HDC dc = win::GetDC(0);
    if (!dc) return false;
    // The font sits in a screen DC only while it is measured. The earlier object is put back
    // before release, and a failed select leaves ok false.
    win::HGDIOBJ previous = win::SelectObject(dc, font);
    win::TEXTMETRICW metrics{};
    win::SIZE digits{};
    bool ok = previous && win::GetTextMetricsW(dc, &metrics) &&
              win::GetTextExtentPointW(dc, u"0123456789", 10, &digits);
    if (previous) win::SelectObject(dc, previous);
    win::ReleaseDC(0, dc);
    if (!ok) return false;
    info = FontInfoRecord{};
    info.handle = static_cast<int32_t>(font);
    info.height = metrics.tmHeight;
    info.leading = metrics.tmExternalLeading;
    info.fullHeight = metrics.tmHeight + metrics.tmExternalLeading;
    info.ascent = metrics.tmAscent;
    info.averageWidth = metrics.tmAveCharWidth;
    info.maximumWidth = metrics.tmMaxCharWidth;
    // With the ten digits 70 pixels wide and an average width of 6, width is max(7, 6) = 7.
    info.width = std::max<int32_t>(digits.cx / 10, metrics.tmAveCharWidth);
    info.wideWidth = metrics.tmMaxCharWidth;
    // GDI's bit is set for variable pitch.
    info.flags = ((metrics.tmPitchAndFamily & win::TMPF_FIXED_PITCH) ? 0 : 1) |
                 (metrics.tmCharSet == win::ANSI_CHARSET ? 2 : 0);
    return true;
  }

  uint32_t GlobalAlloc(size_t bytes) override { return win::GlobalAlloc(win::GHND, bytes); }
  void* GlobalLock(uint32_t block) override { return win::GlobalLock(block); }
  void GlobalUnlock(uint32_t block) override { win::GlobalUnlock(block); }
  size_t GlobalSize(uint32_t block) override { return win::GlobalSize(block); }
  void GlobalFree(uint32_t block) override { win::GlobalFree(block); }
  uint32_t GlobalHandle(const void* pointer) override { return win::GlobalHandle(pointer); }
};

PlatformPrintDevice g_platformDevice;
std::atomic<PrintDevice*> g_device{&g_platformDevice};

}  // namespace

PrintDevice& rurPrintDevice() { return *g_device.load(std::memory_order_acquire); }

PrintDevice* rurSetPrintDevice(PrintDevice* device) {
  // A null argument restores the platform device; the return value lets a caller reinstall what it
  // replaced.
  return g_device.exchange(device ? device : &g_platformDevice, std::memory_order_acq_rel);
}

uint32_t rurStoreGlobalBlock(PrintDevice& device, std::span<const uint8_t> bytes) {
  uint32_t block = device.GlobalAlloc(bytes.size());
  if (!block) return 0;
  // An empty span still yields an allocated block, which is returned without being locked.
  if (bytes.empty()) return block;
  void* target = device.GlobalLock(block);
  // A block that cannot be locked is freed, so a 0 return never leaves a block behind.
  if (!target) {
    device.GlobalFree(block);
    return 0;
  }
  std::memcpy(target, bytes.data(), bytes.size());
  device.GlobalUnlock(block);
  return block;
}
