/*
 * Turns the bytes of a BMP file, with or without its 14-byte file header and with a 12-byte core
 * or 40-byte info header, into one packed DIB: a 40-byte info header, any BI_BITFIELDS masks,
 * 4-byte colour entries, then the pixel bits. rurReadPackedDib first reads and checks every header
 * field and works out every range in 64 bits against the file's size. Only then does it ask the
 * caller's block function for memory, and it writes the whole picture straight into that block.
 * The vector overload hands it a block function that resizes the vector.
 */
#include "runtime/dib-reader.h"

#include <cstring>
#include <new>
#include <limits>

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint64_t kMaskBytes = 12;
// A packed DIB lives in one global block with 32-bit sizes.
constexpr uint64_t kLargestDib = std::numeric_limits<int32_t>::max();

// Little-endian reads; callers have already checked that `at` plus the width lies inside the span.
uint16_t Le16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
uint32_t Le32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void Put16(uint8_t* p, uint16_t v) { p[0] = v & 0xFF; p[1] = v >> 8; }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF;
}

// Checks `at` first, so `fileSize - at` cannot wrap, and no sum of offset and length is formed
// that could overflow.
bool Fits(size_t fileSize, uint64_t at, uint64_t length) { return at <= fileSize && length <= fileSize - at; }

}  // namespace

// A non-zero clrUsed always wins, even at 16 or 24 bits; core headers pass 0 (they have no such
// field).
uint32_t rurDibColorCount(uint16_t bitCount, uint32_t clrUsed) {
  if (clrUsed) return clrUsed;
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

int32_t rurReadPackedDib(std::span<const uint8_t> file, const DibBlockFn& block) {
  // The 14 bytes also make the reads of file[0], file[1] and offset 10 below in range.
  if (file.size() < kFileHeaderSize) return kImageNotPicture;
  size_t headerAt = 0;
  uint64_t pixelOffset = 0;  // 0: the bits follow the colour table
  if (file[0] == 'B' && file[1] == 'M') {
    headerAt = kFileHeaderSize;
    pixelOffset = Le32(file, 10);
  }
  if (!Fits(file.size(), headerAt, 4)) return kImageNotPicture;
  uint32_t headerSize = Le32(file, headerAt);
  // Only the two exact sizes are accepted; longer info headers are refused.
  if (headerSize != kCoreHeaderSize && headerSize != kInfoHeaderSize) return kImageNotPicture;
  if (!Fits(file.size(), headerAt, headerSize)) return kImageNotPicture;

  bool core = headerSize == kCoreHeaderSize;
  int64_t width, height;
  uint16_t planes, bitCount;
  uint32_t compression = 0, sizeImage = 0, xPels = 0, yPels = 0, clrUsed = 0, clrImportant = 0;
  if (core) {
    width = Le16(file, headerAt + 4);
    height = Le16(file, headerAt + 6);
    planes = Le16(file, headerAt + 8);
    bitCount = Le16(file, headerAt + 10);
  } else {
    width = static_cast<int32_t>(Le32(file, headerAt + 4));
    height = static_cast<int32_t>(Le32(file, headerAt + 8));
    planes = Le16(file, headerAt + 12);
    bitCount = Le16(file, headerAt + 14);
    compression = Le32(file, headerAt + 16);
    sizeImage = Le32(file, headerAt + 20);
    xPels = Le32(file, headerAt + 24);
    yPels = Le32(file, headerAt + 28);
    clrUsed = Le32(file, headerAt + 32);
    clrImportant = Le32(file, headerAt + 36);
  }
  // Width must be positive; a negative height (a top-down picture) is allowed, zero is not.
  if (width <= 0 || height == 0 || bitCount == 0 || bitCount > 32) return kImageNotPicture;
  uint64_t colors = rurDibColorCount(bitCount, core ? 0 : clrUsed);
  // Bounds a huge clrUsed before it is multiplied into the table size.
  if (colors > 65536) return kImageNotPicture;

  // Each row is padded to a 4-byte boundary: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12
  // bytes.
  uint64_t rowBytes = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
  uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
  // Uncompressed bits always take rows x stride, whatever biSizeImage says: a
  // smaller value would announce pixels the block does not hold.
  bool uncompressed = compression == kBiRgb || compression == kBiBitfields;
  // Compressed bits take biSizeImage when it is given; only when it is 0 are they sized as rows x
  // stride.
  uint64_t pixelBytes = uncompressed || !sizeImage ? rowBytes * rows : sizeImage;
  // BI_BITFIELDS after a 40-byte header: the three colour masks come first.
  uint64_t maskBytes = !core && compression == kBiBitfields ? kMaskBytes : 0;
  uint64_t masksAt = headerAt + headerSize;
  uint64_t tableAt = masksAt + maskBytes;
  uint64_t tableBytes = colors * (core ? 3 : 4);
  if (!Fits(file.size(), masksAt, maskBytes + tableBytes)) return kImageNotPicture;
  // A file header's bfOffBits places the bits; without one (or when it is 0) they start right
  // after the colour table.
  uint64_t pixelAt = pixelOffset ? pixelOffset : tableAt + tableBytes;
  if (!Fits(file.size(), pixelAt, pixelBytes)) return kImageNotPicture;
  // Sized for the rebuilt layout, not the source: a core picture at 8 bits reads 768 table bytes
  // but writes 256 x 4 = 1024.
  uint64_t total = kInfoHeaderSize + maskBytes + colors * 4 + pixelBytes;
  if (total > kLargestDib) return kImageNotPicture;

  uint8_t* out = block(static_cast<size_t>(total));
  if (!out) return kImageNoMemory;
  Put32(out, kInfoHeaderSize);
  Put32(out + 4, static_cast<uint32_t>(width));
  // Keeps the sign of the height, so a top-down picture stays top-down in the block.
  Put32(out + 8, static_cast<uint32_t>(static_cast<int32_t>(height)));
  Put16(out + 12, planes);
  Put16(out + 14, bitCount);
  Put32(out + 16, compression);
  Put32(out + 20, static_cast<uint32_t>(pixelBytes));
  Put32(out + 24, xPels);
  Put32(out + 28, yPels);
  Put32(out + 32, static_cast<uint32_t>(colors));
  // A core picture has no biClrImportant, so every colour counts as important.
  Put32(out + 36, core ? static_cast<uint32_t>(colors) : clrImportant);

  if (maskBytes) std::memcpy(out + kInfoHeaderSize, file.data() + masksAt, static_cast<size_t>(maskBytes));
  uint8_t* table = out + kInfoHeaderSize + maskBytes;
  for (uint64_t i = 0; i < colors; ++i) {
    if (core) {
      // Core entries are 3 bytes; the fourth (reserved) byte is zeroed to make an RGBQUAD.
      std::memcpy(table + 4 * i, file.data() + tableAt + 3 * i, 3);  // blue, green, red
      table[4 * i + 3] = 0;
    } else {
      std::memcpy(table + 4 * i, file.data() + tableAt + 4 * i, 4);
    }
  }
  if (pixelBytes) std::memcpy(table + 4 * colors, file.data() + pixelAt, static_cast<size_t>(pixelBytes));
  return 0;
}

// A failed allocation becomes nullptr, which the reader reports as kImageNoMemory.
int32_t rurReadPackedDib(std::span<const uint8_t> file, std::vector<uint8_t>& dib) {
  return rurReadPackedDib(file, [&dib](size_t bytes) -> uint8_t* {
    try {
      dib.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    return dib.data();
  });
}
