/*
 * Reads the header of a device-independent bitmap into a DibLayout, checking each size against the
 * bytes given and computing offsets in 64 bits. DescribeDib parses a core or info header, checks
 * depth, sides and compression, then derives the table size, row stride and pixel offset.
 * DescribePackedDib also requires every pixel byte to follow in the same block. DibInfoSize
 * measures a bare header pointer so that DescribeDib can be given a bounded span.
 */
#include "platform/gdi/dib.h"

#include <cstring>

namespace win {

namespace {

constexpr int32_t kMaxSide = 65535;

template <typename T>
T ReadLittle(const uint8_t* p) {
  // memcpy reads from any alignment, so the header can start at any byte.
  T value;
  std::memcpy(&value, p, sizeof value);  // x86-64 is little-endian like the format
  return value;
}

uint32_t ColorsForDepth(uint32_t bitCount) {
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

}  // namespace

uint32_t DibColorCount(const BITMAPINFOHEADER& header) {
  return header.biClrUsed ? header.biClrUsed : ColorsForDepth(header.biBitCount);
}

bool DescribeDib(std::span<const uint8_t> info, DibLayout* layout) {
  DibLayout out;
  if (info.size() < 4) return false;
  out.headerSize = ReadLittle<uint32_t>(info.data());
  // A 12-byte header is the core form, whose colour-table entries are 3 bytes each rather than 4.
  if (out.headerSize == sizeof(BITMAPCOREHEADER)) {
    if (info.size() < sizeof(BITMAPCOREHEADER)) return false;
    BITMAPCOREHEADER core;
    std::memcpy(&core, info.data(), sizeof core);
    out.width = core.bcWidth;
    out.height = core.bcHeight;
    out.bitCount = core.bcBitCount;
    out.colors = ColorsForDepth(core.bcBitCount);
    out.colorEntrySize = 3;
  } else {
    if (out.headerSize < sizeof(BITMAPINFOHEADER) || out.headerSize > 124 || info.size() < out.headerSize) return false;
    BITMAPINFOHEADER header;
    std::memcpy(&header, info.data(), sizeof header);
    // INT32_MIN has no positive counterpart, so the negation below would overflow.
    if (header.biHeight == INT32_MIN) return false;
    out.width = header.biWidth;
    out.topDown = header.biHeight < 0;
    out.height = out.topDown ? -header.biHeight : header.biHeight;
    out.bitCount = header.biBitCount;
    out.compression = header.biCompression;
    // A palette larger than the depth can index is rejected: 4 bits with biClrUsed 20 exceeds 16.
    if (header.biBitCount <= 8 && header.biClrUsed > ColorsForDepth(header.biBitCount)) return false;
    // Above 8 bits, biClrUsed is an optional table taken as it is; the next check caps it at 256.
    out.colors = header.biBitCount <= 8 ? DibColorCount(header) : header.biClrUsed;
    if (out.colors > 256) return false;
  }
  switch (out.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return false;
  }
  if (out.width <= 0 || out.height <= 0 || out.width > kMaxSide || out.height > kMaxSide) return false;
  uint64_t maskBytes = 0;
  if (out.compression == BI_BITFIELDS) {
    if (out.bitCount != 16 && out.bitCount != 32) return false;
    // Masks follow a 40-byte header; larger headers hold them inside.
    constexpr uint64_t at = sizeof(BITMAPINFOHEADER);
    if (info.size() < at + 12) return false;
    for (int i = 0; i < 3; ++i) out.masks[i] = ReadLittle<uint32_t>(info.data() + at + 4 * i);
    if (out.headerSize == sizeof(BITMAPINFOHEADER)) maskBytes = 12;
  } else if (out.compression != BI_RGB) {
    return false;
  }
  out.tableBytes = maskBytes + uint64_t(out.colors) * out.colorEntrySize;
  // Each row is padded to 32 bits: width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes.
  out.stride = (uint64_t(out.width) * out.bitCount + 31) / 32 * 4;
  out.bitsSize = out.stride * uint64_t(out.height);
  out.bitsOffset = out.headerSize + out.tableBytes;
  // The bits offset must lie within `info`, so the whole colour table is present.
  if (info.size() < out.bitsOffset) return false;
  *layout = out;
  return true;
}

bool DescribePackedDib(std::span<const uint8_t> block, DibLayout* layout) {
  DibLayout out;
  if (!DescribeDib(block, &out)) return false;
  // The size is checked before subtracting, so the difference cannot wrap.
  if (block.size() < out.bitsOffset || block.size() - out.bitsOffset < out.bitsSize) return false;
  *layout = out;
  return true;
}

}  // namespace win

namespace win {

size_t DibInfoSize(const void* info) {
  if (!info) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(info);
  // No length is known here, so the caller's pointer must hold at least a full header.
  uint32_t headerSize = ReadLittle<uint32_t>(p);
  if (headerSize == sizeof(BITMAPCOREHEADER)) {
    BITMAPCOREHEADER core;
    std::memcpy(&core, p, sizeof core);
    return sizeof core + size_t(ColorsForDepth(core.bcBitCount)) * 3;
  }
  if (headerSize < sizeof(BITMAPINFOHEADER) || headerSize > 124) return 0;
  BITMAPINFOHEADER header;
  std::memcpy(&header, p, sizeof header);
  uint32_t colors = header.biBitCount <= 8 ? DibColorCount(header) : header.biClrUsed;
  if (colors > 256) return 0;
  size_t masks = header.biCompression == BI_BITFIELDS && headerSize == sizeof(BITMAPINFOHEADER) ? 12 : 0;
  // An 8-bit header with biClrUsed 0 gives 40 + 256 * 4 = 1064 bytes.
  return headerSize + masks + size_t(colors) * 4;
}

}  // namespace win
