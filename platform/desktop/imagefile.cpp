// Image files of captured pictures: Windows bitmaps written here, PNG
// through cairo. The file is encoded in memory first, then replaces the
// target whole (platform/replacefile.h), so a failure leaves the old file.
#include <cairo.h>

#include <cstring>
#include <string_view>

#include "platform/desktop/capture.h"
#include "platform/replacefile.h"

namespace win {

namespace {

// Least significant byte first: 54 in 4 bytes gives 36 00 00 00.
void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

std::vector<uint8_t> EncodeBmp(const CapturedImage& image) {
  // Each row of 3-byte pixels is rounded up to a multiple of 4: width 5 gives 15 bytes, stored in
  // 16.
  const uint32_t rowBytes = (uint32_t(image.width) * 3 + 3) & ~3u;
  const uint32_t bitsSize = rowBytes * uint32_t(image.height);
  // The pixels follow a 14-byte file header and a 40-byte info header, at offset 54.
  const uint32_t offset = 14 + 40;
  std::vector<uint8_t> out;
  out.reserve(offset + bitsSize);
  out.push_back('B');
  out.push_back('M');
  PutLe(out, offset + bitsSize, 4);
  PutLe(out, 0, 4);
  PutLe(out, offset, 4);
  PutLe(out, 40, 4);  // BITMAPINFOHEADER
  PutLe(out, uint32_t(image.width), 4);
  PutLe(out, uint32_t(image.height), 4);  // positive: bottom-up
  PutLe(out, 1, 2);
  PutLe(out, 24, 2);
  PutLe(out, 0, 4);  // BI_RGB
  PutLe(out, bitsSize, 4);
  PutLe(out, 3780, 4);  // 96 dpi
  PutLe(out, 3780, 4);
  PutLe(out, 0, 4);
  PutLe(out, 0, 4);
  // Rows go last to first to match the positive height; each pixel is written blue, green, red
  // from 0x00RRGGBB.
  for (int row = image.height - 1; row >= 0; --row) {
    const uint32_t* p = image.pixels.data() + size_t(row) * image.width;
    for (int col = 0; col < image.width; ++col) {
      out.push_back(uint8_t(p[col]));
      out.push_back(uint8_t(p[col] >> 8));
      out.push_back(uint8_t(p[col] >> 16));
    }
    // Zero bytes fill the row out to rowBytes.
    for (uint32_t pad = uint32_t(image.width) * 3; pad < rowBytes; ++pad) out.push_back(0);
  }
  return out;
}

bool EncodePng(const CapturedImage& image, std::vector<uint8_t>* out) {
  // RGB24 holds 0x00RRGGBB in native words, as the image does; cairo writes
  // it as 8-bit RGB without alpha.
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, image.width);
  if (stride <= 0) return false;
  // Rows are copied one by one because cairo's stride may be wider than width * 4.
  std::vector<uint8_t> bits(size_t(stride) * image.height);
  for (int row = 0; row < image.height; ++row)
    std::memcpy(bits.data() + size_t(row) * stride, image.pixels.data() + size_t(row) * image.width,
                size_t(image.width) * 4);
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(bits.data(), CAIRO_FORMAT_RGB24, image.width, image.height, stride);
  // The stream callback appends each chunk to the vector passed as its closure, so the whole PNG
  // ends in *out.
  cairo_status_t status = cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* target = static_cast<std::vector<uint8_t>*>(closure);
        target->insert(target->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      out);
  // The surface uses bits without owning it, so it is destroyed while bits still exists.
  cairo_surface_destroy(surface);
  return status == CAIRO_STATUS_SUCCESS;
}

bool HasExtension(std::string_view path, std::string_view ext) {
  // There must be at least one character before the dot, and a dot directly before the extension.
  if (path.size() <= ext.size() || path[path.size() - ext.size() - 1] != '.') return false;
  std::string_view tail = path.substr(path.size() - ext.size());
  for (size_t i = 0; i < ext.size(); ++i)
    if ((tail[i] | 0x20) != ext[i]) return false;
  return true;
}

}  // namespace

bool WriteImageFile(const std::string& path, const CapturedImage& image) {
  // A pixel count that disagrees with the size is refused before either encoder reads the buffer.
  if (image.Empty() || image.pixels.size() != size_t(image.width) * image.height) return false;
  std::vector<uint8_t> bytes;
  if (HasExtension(path, "bmp")) {
    bytes = EncodeBmp(image);
  } else if (HasExtension(path, "png")) {
    if (!EncodePng(image, &bytes)) return false;
  } else {
    return false;
  }
  // Encoding is complete before the target is touched, so an encoding failure leaves it as it was.
  return ReplaceFileWith(path, bytes);
}

}  // namespace win
