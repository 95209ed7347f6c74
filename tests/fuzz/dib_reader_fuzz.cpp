// BMP files through the reader of the bitmap handles and on to the drawing
// layer: no crash, no read outside the file; a block the reader makes says in
// its header exactly the pixels it holds, and when the drawing layer takes
// the picture it draws it reading only inside the block.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_quiet.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/gdi.h"
#include "runtime/dib-reader.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietPrivateProcess();
  return 0;
}

namespace {
// Drawing cost grows with the area; bigger pictures are checked, not drawn.
constexpr uint64_t kLargestDrawnArea = 1 << 16;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The drawing layer's own reader on the raw bytes as a packed DIB: the
  // header size it works out for a bare BITMAPINFO pointer agrees.
  {
    std::vector<uint8_t> exact(data, data + size);
    win::DibLayout layout;
    if (win::DescribeDib(exact, &layout) && win::DibInfoSize(exact.data()) != layout.bitsOffset) std::abort();
    if (win::DescribePackedDib(exact, &layout) && layout.bitsOffset + layout.bitsSize > size) std::abort();
  }

  std::vector<uint8_t> dib;
  if (rurReadPackedDib({data, size}, dib) != 0) return 0;
  // The file's own header (after a file header), as the drawing layer sees it.
  std::span<const uint8_t> fileHeader(data, size);
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') fileHeader = fileHeader.subspan(std::min<size_t>(14, size));
  win::DibLayout fileLayout;
  bool fileDescribable = win::DescribeDib(fileHeader, &fileLayout);
  if (dib.size() < 40 || Le32(dib, 0) != 40) std::abort();
  uint32_t compression = Le32(dib, 16);
  win::DibLayout layout;
  bool describable = win::DescribeDib(dib, &layout);
  // A depth or compression the drawing layer refuses stays refused; what it
  // takes in the file it takes in the block.
  if (!describable) {
    if (fileDescribable) std::abort();
    return 0;
  }
  // What the header announces is in the block: the drawing layer takes it.
  if (!win::DescribePackedDib(dib, &layout)) std::abort();
  if ((compression == win::BI_RGB || compression == win::BI_BITFIELDS) &&
      (Le32(dib, 20) != layout.bitsSize || dib.size() != layout.bitsOffset + layout.bitsSize))
    std::abort();
  if (uint64_t(layout.width) * layout.height > kLargestDrawnArea) return 0;

  // Drawn from its own exact-size copy, so any read past the block is caught.
  std::vector<uint8_t> bits(dib.begin() + layout.bitsOffset, dib.end());
  std::vector<uint8_t> info(dib.begin(), dib.begin() + layout.bitsOffset);
  win::HDC dc = win::GetDC(0);
  win::StretchDIBits(dc, 0, 0, 8, 8, 0, 0, layout.width, layout.height, bits.data(),
                     reinterpret_cast<const win::BITMAPINFO*>(info.data()), win::DIB_RGB_COLORS, win::SRCCOPY);
  win::ReleaseDC(0, dc);
  return 0;
}
