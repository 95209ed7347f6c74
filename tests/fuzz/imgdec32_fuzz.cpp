// The JPEG helper on arbitrary bytes in a global block, in the host's call
// order: no crash, no exit, no read outside the block; a picture it decodes is
// a packed DIB the drawing layer takes as a whole.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "imgdec32/imgdec32.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/globalmem.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::PrivateProcess();
  return 0;
}

namespace {
// Bigger pictures are refused here before their rows are allocated.
constexpr int64_t kLargestArea = 4 << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  win::HGLOBAL file = win::GlobalAlloc(win::GMEM_MOVEABLE, size);
  auto* bytes = static_cast<uint8_t*>(win::GlobalLock(file));
  if (!bytes) std::abort();
  std::memcpy(bytes, data, size);

  JpegInfo info{};
  JpegImage image{};
  if (jpeginfofrombuffer(bytes, &info) == IMGDEC_OK && int64_t(info.width) * info.height <= kLargestArea &&
      allocDIB(&image, info.width, info.height, info.bitsPerPixel) == IMGDEC_OK) {
    void* dib = nullptr;
    if (loadjpgfrombuffer(bytes, &image) == IMGDEC_OK && imagetodib(&image, &dib) == IMGDEC_OK) {
      win::HGLOBAL block = win::GlobalHandle(dib);
      win::DibLayout layout;
      if (!block || !win::DescribePackedDib({static_cast<const uint8_t*>(dib), win::GlobalSize(block)}, &layout) ||
          layout.width != info.width || layout.height != info.height)
        std::abort();
      win::GlobalUnlock(block);
      win::GlobalFree(block);
    }
    freeimage(&image);
  }
  win::GlobalUnlock(file);
  win::GlobalFree(file);
  return 0;
}
