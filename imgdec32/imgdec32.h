// libimgdec32.so: the JPEG helper. Decodes a JPEG file image held in a
// global-memory block into a packed DIB in another global-memory block.
//
// Call order (the host's): jpeginfofrombuffer -> allocDIB (with the info
// record's words at offsets 4, 8 and 36) -> loadjpgfrombuffer -> imagetodib
// -> GlobalHandle(dib) / GlobalUnlock -> freeimage. On a failure after
// allocDIB the host calls freeimage. Every function returns 0 for success.
//
// The buffer passed in is a bare pointer; it must point into a block of
// GlobalAlloc, and no byte past that block's end is read. Malformed or
// truncated input gives an error result, never an exit or a read outside.
// The records are zeroed by the host and are this helper's own beyond the
// sizes and the three words named above.
#pragma once

#include <cstdint>

extern "C" {

// 40 bytes.
struct JpegInfo {
  uint32_t jpegSize;      // 0: bytes of the JPEG data (to the block's end)
  int32_t width;          // 4: passed to allocDIB
  int32_t height;         // 8: passed to allocDIB
  int32_t components;     // 12: 1 grey, 3 colour
  int32_t subsampling;    // 16: libjpeg-turbo's TJSAMP_* value
  int32_t colorspace;     // 20: libjpeg-turbo's TJCS_* value
  uint32_t reserved[3];   // 24
  int32_t bitsPerPixel;   // 36: 8 (grey, 256-entry grey table) or 24; passed to allocDIB
};
static_assert(sizeof(JpegInfo) == 40);

// 44 bytes.
struct JpegImage {
  int32_t width;          // 0
  int32_t height;         // 4
  int32_t bitsPerPixel;   // 8
  uint32_t stride;        // 12: bytes of one DIB row (padded to 4)
  uint32_t hDib;          // 16: HGLOBAL of the packed DIB; 0 once handed over
  uint32_t bitsOffset;    // 20: where the pixel rows start in the DIB
  uint32_t imageSize;     // 24: bytes of the pixel rows
  uint32_t state;         // 28: kJpegImage* bits
  uint32_t reserved[3];   // 32
};
static_assert(sizeof(JpegImage) == 44);

enum : uint32_t { kJpegImageAllocated = 1, kJpegImageLoaded = 2, kJpegImageHandedOver = 4 };

// Error results.
enum : int32_t {
  IMGDEC_OK = 0,
  IMGDEC_BAD_ARGUMENT = 1,   // null record, pointer outside any global block
  IMGDEC_BAD_DATA = 2,       // not a JPEG, truncated or corrupt
  IMGDEC_TOO_LARGE = 3,      // dimensions beyond 32767 x 32767 or the block sizes
  IMGDEC_NO_MEMORY = 4,
  IMGDEC_BAD_STATE = 5,      // calls out of order, or sizes differing from allocDIB's
};

// Reads the JPEG header into *info.
int32_t jpeginfofrombuffer(const uint8_t* buffer, JpegInfo* info);
// Allocates the packed DIB (BITMAPINFOHEADER, grey table for 8 bits, rows)
// for an image of that size and depth.
int32_t allocDIB(JpegImage* image, int32_t width, int32_t height, int32_t bitsPerPixel);
// Decodes the JPEG into the DIB's rows (bottom-up BGR, or grey indices).
int32_t loadjpgfrombuffer(const uint8_t* buffer, JpegImage* image);
// Locks the DIB and gives its first byte; the block now belongs to the caller
// (freeimage leaves it alone).
int32_t imagetodib(JpegImage* image, void** dib);
// Frees what the record holds (the DIB unless it was handed over).
int32_t freeimage(JpegImage* image);

}
