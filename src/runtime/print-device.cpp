#include "runtime/print-device.h"

#include <atomic>
#include <cstring>

namespace {

class NullPrintDevice final : public PrintDevice {
 public:
  std::u16string DefaultPrinterName() override { return {}; }
  uint32_t CreateDefaultPrinterDC() override { return 0; }
  void DeleteDC(uint32_t) override {}
  int32_t LogPixelsY(uint32_t) override { return 0; }
  uint32_t CreateFont(const FontRequest&, int32_t) override { return 0; }
  bool GetFontInfo(uint32_t, FontInfoRecord&) override { return false; }
  uint32_t GlobalAlloc(size_t) override { return 0; }
  void* GlobalLock(uint32_t) override { return nullptr; }
  void GlobalUnlock(uint32_t) override {}
  size_t GlobalSize(uint32_t) override { return 0; }
  void GlobalFree(uint32_t) override {}
  uint32_t GlobalHandle(const void*) override { return 0; }
};

NullPrintDevice g_nullDevice;
std::atomic<PrintDevice*> g_device{&g_nullDevice};

}  // namespace

PrintDevice& rurPrintDevice() { return *g_device.load(std::memory_order_acquire); }

PrintDevice* rurSetPrintDevice(PrintDevice* device) {
  return g_device.exchange(device ? device : &g_nullDevice, std::memory_order_acq_rel);
}

uint32_t rurStoreGlobalBlock(PrintDevice& device, std::span<const uint8_t> bytes) {
  uint32_t block = device.GlobalAlloc(bytes.size());
  if (!block) return 0;
  void* target = device.GlobalLock(block);
  if (!target) {
    device.GlobalFree(block);
    return 0;
  }
  if (!bytes.empty()) std::memcpy(target, bytes.data(), bytes.size());
  device.GlobalUnlock(block);
  return block;
}
