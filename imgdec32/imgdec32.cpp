/*
 * These exported functions decode a JPEG held in a global-memory block into a packed, bottom-up
 * DIB in a second global block. jpeginfofrombuffer reads the header so the host can size the
 * image. allocDIB builds and zero-fills the DIB and records its layout in the JpegImage.
 * loadjpgfrombuffer re-reads the header, checks it and the record against that block, then decodes
 * into the rows. imagetodib hands the block to the caller, and freeimage releases whatever the
 * record still holds. The record's state bits enforce this order, and each call makes its own
 * Decompressor, so calls share no libjpeg-turbo state.
 */
#include "imgdec32/imgdec32.h"

#include <turbojpeg.h>

#include <cstring>

#include "platform/gdi/dib.h"
#include "platform/gdi/globalmem.h"

#define IMGDEC_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// This caps width and height in both header reading and allocDIB, so the 64-bit size sums below
// cannot overflow.
constexpr int32_t kMaxSide = 32767;

// The bytes from `buffer` to the end of its global block.
bool BufferExtent(const uint8_t* buffer, size_t* size) {
  // This is false for a null pointer, for a pointer GlobalFindBlock does not place in a block, or
  // for an empty extent; *size is meaningful only on true.
  return buffer && win::GlobalFindBlock(buffer, size) != 0 && *size > 0;
}

// One decompressor per call: the handle keeps libjpeg's error state, and
// libjpeg-turbo reports errors by return value, never by exit().
class Decompressor {
 public:
  Decompressor() : _handle(tjInitDecompress()) {}
  ~Decompressor() {
    if (_handle) tjDestroy(_handle);
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  tjhandle get() const { return _handle; }

 private:
  tjhandle _handle;
};

struct Header {
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
};

int32_t ReadHeader(tjhandle handle, const uint8_t* buffer, size_t size, Header* header) {
  // tjDecompressHeader3 takes an unsigned long length, and jpegSize is 32 bits, so larger extents
  // are refused before the cast.
  if (size > 0xFFFFFFFFu) return IMGDEC_TOO_LARGE;
  if (tjDecompressHeader3(handle, buffer, static_cast<unsigned long>(size), &header->width, &header->height,
                          &header->subsampling, &header->colorspace) != 0)
    return IMGDEC_BAD_DATA;
  // A header may parse yet report a zero size; that is treated as corrupt rather than too large.
  if (header->width <= 0 || header->height <= 0) return IMGDEC_BAD_DATA;
  if (header->width > kMaxSide || header->height > kMaxSide) return IMGDEC_TOO_LARGE;
  return IMGDEC_OK;
}

bool IsGrey(const Header& header) { return header.colorspace == TJCS_GRAY; }

}  // namespace

IMGDEC_EXPORT int32_t jpeginfofrombuffer(const uint8_t* buffer, JpegInfo* info) {
  size_t size = 0;
  if (!info || !BufferExtent(buffer, &size)) return IMGDEC_BAD_ARGUMENT;
  Decompressor decompressor;
  if (!decompressor.get()) return IMGDEC_NO_MEMORY;
  Header header;
  if (int32_t result = ReadHeader(decompressor.get(), buffer, size, &header)) return result;
  std::memset(info, 0, sizeof *info);
  info->jpegSize = static_cast<uint32_t>(size);
  info->width = header.width;
  info->height = header.height;
  // Any colourspace other than grey is decoded to BGR (see loadjpgfrombuffer), so it is reported
  // as 3 components and 24 bits.
  info->components = IsGrey(header) ? 1 : 3;
  info->subsampling = header.subsampling;
  info->colorspace = header.colorspace;
  info->bitsPerPixel = IsGrey(header) ? 8 : 24;
  return IMGDEC_OK;
}

IMGDEC_EXPORT int32_t allocDIB(JpegImage* image, int32_t width, int32_t height, int32_t bitsPerPixel) {
  if (!image) return IMGDEC_BAD_ARGUMENT;
  if (image->state & kJpegImageAllocated) return IMGDEC_BAD_STATE;
  if (width <= 0 || height <= 0 || (bitsPerPixel != 8 && bitsPerPixel != 24)) return IMGDEC_BAD_ARGUMENT;
  if (width > kMaxSide || height > kMaxSide) return IMGDEC_TOO_LARGE;
  // Each row is padded to a multiple of 4 bytes, for example width 3 at 24 bits: (72+31)/32*4 =
  // 12, or width 5 at 8 bits: (40+31)/32*4 = 8.
  uint64_t stride = (uint64_t(width) * bitsPerPixel + 31) / 32 * 4;
  uint64_t imageSize = stride * uint64_t(height);
  uint32_t colors = bitsPerPixel == 8 ? 256 : 0;
  // The 40-byte header is followed, for 8 bits, by 256 four-byte colour entries, giving 1064; for
  // 24 bits the offset is 40.
  uint64_t bitsOffset = sizeof(win::BITMAPINFOHEADER) + uint64_t(colors) * sizeof(win::RGBQUAD);
  // The total must fit the 32-bit size fields of the header and the record.
  if (bitsOffset + imageSize > 0xFFFFFFFFu) return IMGDEC_TOO_LARGE;
  win::HGLOBAL block = win::GlobalAlloc(win::GHND, bitsOffset + imageSize);
  if (!block) return IMGDEC_NO_MEMORY;
  auto* bytes = static_cast<uint8_t*>(win::GlobalLock(block));
  if (!bytes) {
    win::GlobalFree(block);
    return IMGDEC_NO_MEMORY;
  }
  win::BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;  // bottom-up
  header.biPlanes = 1;
  header.biBitCount = static_cast<win::WORD>(bitsPerPixel);
  header.biCompression = win::BI_RGB;
  header.biSizeImage = static_cast<win::DWORD>(imageSize);
  header.biXPelsPerMeter = header.biYPelsPerMeter = 3780;  // 96 dpi
  header.biClrUsed = colors;
  std::memcpy(bytes, &header, sizeof header);
  for (uint32_t i = 0; i < colors; ++i) {
    // Entry i is grey level i, so each decoded grey sample is its own palette index.
    win::RGBQUAD grey{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    std::memcpy(bytes + sizeof header + i * sizeof grey, &grey, sizeof grey);
  }
  // The record keeps only the handle; each later call locks the block again.
  win::GlobalUnlock(block);
  std::memset(image, 0, sizeof *image);
  image->width = width;
  image->height = height;
  image->bitsPerPixel = bitsPerPixel;
  image->stride = static_cast<uint32_t>(stride);
  image->hDib = block;
  image->bitsOffset = static_cast<uint32_t>(bitsOffset);
  image->imageSize = static_cast<uint32_t>(imageSize);
  image->state = kJpegImageAllocated;
  return IMGDEC_OK;
}

IMGDEC_EXPORT int32_t loadjpgfrombuffer(const uint8_t* buffer, JpegImage* image) {
  size_t size = 0;
  if (!image || !BufferExtent(buffer, &size)) return IMGDEC_BAD_ARGUMENT;
  // allocDIB must have succeeded, and the block must not already belong to the caller.
  if (!(image->state & kJpegImageAllocated) || (image->state & kJpegImageHandedOver)) return IMGDEC_BAD_STATE;
  Decompressor decompressor;
  if (!decompressor.get()) return IMGDEC_NO_MEMORY;
  Header header;
  if (int32_t result = ReadHeader(decompressor.get(), buffer, size, &header)) return result;
  int32_t bitsPerPixel = IsGrey(header) ? 8 : 24;
  // The JPEG must match what allocDIB was given, otherwise decoding would write a different
  // geometry into the block.
  if (header.width != image->width || header.height != image->height || bitsPerPixel != image->bitsPerPixel)
    return IMGDEC_BAD_STATE;
  // The record may have been changed since allocDIB: check it against the block.
  uint64_t stride = (uint64_t(image->width) * bitsPerPixel + 31) / 32 * 4;
  if (image->stride != stride || uint64_t(image->bitsOffset) + uint64_t(stride) * image->height > win::GlobalSize(image->hDib))
    return IMGDEC_BAD_STATE;
  auto* bytes = static_cast<uint8_t*>(win::GlobalLock(image->hDib));
  if (!bytes) return IMGDEC_BAD_STATE;
  // BOTTOMUP matches the positive biHeight, and STOPONWARNING makes truncated data fail rather
  // than leave a partial image.
  int result = tjDecompress2(decompressor.get(), buffer, static_cast<unsigned long>(size), bytes + image->bitsOffset,
                             image->width, static_cast<int>(image->stride), image->height,
                             bitsPerPixel == 8 ? TJPF_GRAY : TJPF_BGR, TJFLAG_BOTTOMUP | TJFLAG_STOPONWARNING);
  // The block is unlocked whether or not decoding succeeded, leaving its lock count as it was.
  win::GlobalUnlock(image->hDib);
  if (result != 0) return IMGDEC_BAD_DATA;
  // Only a successful decode sets Loaded, so imagetodib refuses an image whose decode failed.
  image->state |= kJpegImageLoaded;
  return IMGDEC_OK;
}

IMGDEC_EXPORT int32_t imagetodib(JpegImage* image, void** dib) {
  if (!image || !dib) return IMGDEC_BAD_ARGUMENT;
  if (!(image->state & kJpegImageLoaded) || (image->state & kJpegImageHandedOver)) return IMGDEC_BAD_STATE;
  void* bytes = win::GlobalLock(image->hDib);
  if (!bytes) return IMGDEC_BAD_STATE;
  *dib = bytes;
  image->hDib = 0;
  image->state |= kJpegImageHandedOver;
  return IMGDEC_OK;
}

IMGDEC_EXPORT int32_t freeimage(JpegImage* image) {
  if (!image) return IMGDEC_BAD_ARGUMENT;
  // This works in any state; zeroing the record afterwards lets allocDIB be called on it again.
  if (image->hDib && !(image->state & kJpegImageHandedOver)) win::GlobalFree(image->hDib);
  std::memset(image, 0, sizeof *image);
  return IMGDEC_OK;
}
