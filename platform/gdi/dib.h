// Device-independent bitmaps: reading the header of a packed DIB with every
// size checked against the bytes at hand and computed in 64 bits.
#pragma once

#include <cstdint>
#include <span>

#include "platform/gdi/gditypes.h"

namespace win {

struct DibLayout {
  uint32_t headerSize = 0;  // 12 (core) or 40 and more
  int32_t width = 0;
  int32_t height = 0;       // always positive
  bool topDown = false;
  uint16_t bitCount = 0;    // 1, 4, 8, 16, 24 or 32
  uint32_t compression = BI_RGB;
  uint32_t colors = 0;      // colour-table entries
  uint32_t colorEntrySize = 4;  // 3 for a core header
  uint32_t masks[3] = {0, 0, 0};  // BI_BITFIELDS (red, green, blue)
  uint64_t tableBytes = 0;  // colour table (and masks) after the header
  uint64_t stride = 0;      // bytes of one row, padded to 4
  uint64_t bitsSize = 0;    // stride * height
  uint64_t bitsOffset = 0;  // header + table: where a packed DIB's bits start
};

// Colour count of a BITMAPINFOHEADER: biClrUsed when set, else 2, 16 or 256
// for 1, 4 or 8 bits per pixel, else 0.
uint32_t DibColorCount(const BITMAPINFOHEADER& header);

// Reads the header (and the masks of BI_BITFIELDS) from `info`, which holds at
// least the header and the colour table. False for anything malformed or
// unsupported: header sizes other than 12 and 40..124, compression other than
// BI_RGB and BI_BITFIELDS, sizes of 0 or beyond 65535 x 65535 pixels, a
// colour table beyond 256 entries or beyond `info`.
bool DescribeDib(std::span<const uint8_t> info, DibLayout* layout);

// A packed DIB in a block: the header, the table and all the bits fit.
bool DescribePackedDib(std::span<const uint8_t> block, DibLayout* layout);

}  // namespace win

namespace win {

// Bytes of the header, masks and colour table that `info` starts with, read
// field by field; 0 when the header is malformed. For callers that hold a
// bare BITMAPINFO pointer (StretchDIBits).
size_t DibInfoSize(const void* info);

}  // namespace win
