// Windows BMP pictures as packed device-independent bitmaps: a 40-byte
// BITMAPINFOHEADER, the three colour masks of BI_BITFIELDS, the colour table
// in 4-byte RGBQUAD entries, then the pixel bits, in one block. Uncompressed
// bits always take rows x stride bytes (biSizeImage says so in the block),
// so whatever draws the block finds every pixel its header announces.
//
// Accepted: files with or without the 14-byte file header, with a 40-byte
// info header or a 12-byte OS/2 core header (rebuilt as an info header, its
// 3-byte colour entries widened). Every header, colour table and pixel range
// is checked against the file's size before it is read, and sizes are worked
// out in 64 bits; anything that does not fit is refused as not a picture.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

constexpr int32_t kImageCannotOpen = -1;
constexpr int32_t kImageNoMemory = -2;
constexpr int32_t kImageNotPicture = -3;

// Gives the block the packed DIB is written into, for its size in bytes;
// nullptr when there is no memory for it.
using DibBlockFn = std::function<uint8_t*(size_t bytes)>;

// 0 with every byte of the packed DIB written into the block `block` gave,
// kImageNoMemory when it gave none, or kImageNotPicture (then it is not
// asked). The picture is written straight to its block: a large picture is
// never held twice here.
int32_t rurReadPackedDib(std::span<const uint8_t> file, const DibBlockFn& block);
// The same into `dib`.
int32_t rurReadPackedDib(std::span<const uint8_t> file, std::vector<uint8_t>& dib);

// Colour entries of a header: biClrUsed when not 0, else 2, 16 or 256 for
// 1, 4 or 8 bits per pixel, 0 for other depths.
uint32_t rurDibColorCount(uint16_t bitCount, uint32_t clrUsed);
