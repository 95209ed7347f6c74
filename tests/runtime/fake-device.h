// A scripted stand-in for the platform's spooler and GDI as the bridge uses
// them: a default printer name, DCs with a resolution, fonts with fixed
// metrics and global memory in a map. Counts what was made and deleted.
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/handle-objects.h"
#include "runtime/print-device.h"

class FakePrintDevice : public PrintDevice {
 public:
  std::u16string defaultPrinter = u"Q";
  int32_t dpi = 600;      // 0: no default printer DC
  int createdDCs = 0;
  int deletedDCs = 0;
  std::vector<int32_t> fontHeights;  // heights of CreateFont, in order

  std::u16string DefaultPrinterName() override { return defaultPrinter; }
  uint32_t CreateDefaultPrinterDC() override {
    if (!dpi) return 0;
    ++createdDCs;
    return 0x1000 + createdDCs;
  }
  void DeleteDC(uint32_t) override { ++deletedDCs; }
  int32_t LogPixelsY(uint32_t dc) override { return dc == jobDC ? jobDpi : (dc ? dpi : 0); }
  uint32_t CreateFont(const FontRequest&, int32_t height) override {
    fontHeights.push_back(height);
    return 0x2000 + static_cast<uint32_t>(fontHeights.size());
  }
  std::vector<uint32_t> deletedFonts;      // in order
  std::vector<uint32_t> selectedFonts;     // DeleteFont waits for these
  bool DeleteFont(uint32_t font) override {
    if (std::find(selectedFonts.begin(), selectedFonts.end(), font) != selectedFonts.end()) return false;
    deletedFonts.push_back(font);
    return true;
  }
  bool GetFontInfo(uint32_t font, FontInfoRecord& info) override {
    if (font < 0x2001 || font > 0x2000 + fontHeights.size()) return false;
    int32_t height = -fontHeights[font - 0x2001];
    info = FontInfoRecord{0, height, 0, height + height / 8, height * 4 / 5, height / 2, height, height / 2, height, 2};
    return true;
  }

  uint32_t GlobalAlloc(size_t bytes) override {
    std::lock_guard<std::mutex> guard(_lock);
    uint32_t id = _next++;
    _blocks[id] = std::make_unique<std::vector<uint8_t>>(bytes, 0);
    return id;
  }
  void* GlobalLock(uint32_t block) override {
    std::lock_guard<std::mutex> guard(_lock);
    auto it = _blocks.find(block);
    return it == _blocks.end() ? nullptr : it->second->data();
  }
  void GlobalUnlock(uint32_t) override {}
  size_t GlobalSize(uint32_t block) override {
    std::lock_guard<std::mutex> guard(_lock);
    auto it = _blocks.find(block);
    return it == _blocks.end() ? 0 : it->second->size();
  }
  void GlobalFree(uint32_t block) override {
    std::lock_guard<std::mutex> guard(_lock);
    _blocks.erase(block);
  }
  uint32_t GlobalHandle(const void* pointer) override {
    std::lock_guard<std::mutex> guard(_lock);
    for (auto& [id, bytes] : _blocks)
      if (bytes->data() == pointer) return id;
    return 0;
  }
  std::vector<uint8_t> Block(uint32_t block) {
    std::lock_guard<std::mutex> guard(_lock);
    auto it = _blocks.find(block);
    return it == _blocks.end() ? std::vector<uint8_t>() : *it->second;
  }

  uint32_t jobDC = 0;
  int32_t jobDpi = 300;

 private:
  std::mutex _lock;
  uint32_t _next = 0x3001;
  std::map<uint32_t, std::unique_ptr<std::vector<uint8_t>>> _blocks;
};

// Installs a fake device for the life of a test.
class ScopedFakeDevice {
 public:
  ScopedFakeDevice() : _previous(rurSetPrintDevice(&device)) {}
  ~ScopedFakeDevice() { rurSetPrintDevice(_previous); }
  FakePrintDevice device;

 private:
  PrintDevice* _previous;
};
