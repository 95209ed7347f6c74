// What the run-time bridge needs of the platform's spooler and GDI layers:
// the default printer's name, printer device contexts, fonts and their
// metrics, and movable global-memory blocks (the packed pictures that bitmap
// objects carry are such blocks, read by the spooler library).
//
// The bridge reaches these through one process-wide device: the platform's
// own by default; tests of the cache and picture logic install a scripted
// one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "printwell/printwell.h"

struct FontRequest;

class PrintDevice {
 public:
  virtual ~PrintDevice() = default;

  // The default printer's name (GetDefaultPrinterW); empty when none.
  virtual std::u16string DefaultPrinterName() = 0;
  // A new DC of the default printer, 0 when there is none; the caller
  // deletes it.
  virtual uint32_t CreateDefaultPrinterDC() = 0;
  virtual void DeleteDC(uint32_t dc) = 0;
  // GetDeviceCaps(dc, LOGPIXELSY); 0 for no DC.
  virtual int32_t LogPixelsY(uint32_t dc) = 0;
  // CreateFontW with the request's fields and the given height; 0 on failure.
  virtual uint32_t CreateFont(const FontRequest& request, int32_t height) = 0;
  // Deletes a font unless a DC still has it selected: true when it is gone
  // (also when it was unknown), false when it must wait.
  virtual bool DeleteFont(uint32_t font) = 0;
  // The font-information record of a font measured on its own (no DC):
  // false for an unknown font.
  virtual bool GetFontInfo(uint32_t font, FontInfoRecord& info) = 0;

  // Global memory, movable and zero-filled (GlobalAlloc and its friends).
  virtual uint32_t GlobalAlloc(size_t bytes) = 0;
  virtual void* GlobalLock(uint32_t block) = 0;
  virtual void GlobalUnlock(uint32_t block) = 0;
  virtual size_t GlobalSize(uint32_t block) = 0;
  virtual void GlobalFree(uint32_t block) = 0;
  // The block a locked pointer lies in, 0 when none.
  virtual uint32_t GlobalHandle(const void* pointer) = 0;
};

// The process-wide device; the platform's unless replaced.
PrintDevice& rurPrintDevice();
// Installs the device (NULL: the platform's again) and returns the previous
// one. The device must outlive its use.
PrintDevice* rurSetPrintDevice(PrintDevice* device);

// A movable global block holding a copy of the bytes; 0 when out of memory.
uint32_t rurStoreGlobalBlock(PrintDevice& device, std::span<const uint8_t> bytes);
