// The JPEG helper in the host's call order, on a JPEG made here, and on
// truncated, garbage and out-of-block input.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstring>
#include <vector>

#include "imgdec32/imgdec32.h"
#include "platform/gdi/dib.h"
#include "platform/gdi/globalmem.h"

using namespace win;

namespace {

// A 16 x 8 JPEG: left half red, right half blue (colour), or a grey ramp.
std::vector<uint8_t> MakeJpeg(bool grey) {
  const int width = 16, height = 8;
  std::vector<uint8_t> pixels(width * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(y * width + x) * 3];
      if (grey) p[0] = p[1] = p[2] = uint8_t(x * 16);
      else if (x < width / 2) p[0] = 255, p[1] = 0, p[2] = 0;
      else p[0] = 0, p[1] = 0, p[2] = 255;
    }
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size, grey ? TJSAMP_GRAY : TJSAMP_444,
                       95, 0);
  std::vector<uint8_t> out;
  if (rc == 0) out.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(handle);
  return out;
}

// The file image in a global block of exactly its size, as the host reads it.
struct FileBlock {
  explicit FileBlock(const std::vector<uint8_t>& bytes) {
    handle = GlobalAlloc(GHND, bytes.size());
    data = static_cast<uint8_t*>(GlobalLock(handle));
    if (data) std::memcpy(data, bytes.data(), bytes.size());
  }
  ~FileBlock() {
    GlobalUnlock(handle);
    GlobalFree(handle);
  }
  HGLOBAL handle;
  uint8_t* data;
};

// The host's sequence; returns the DIB block, or 0 with the failing step's result.
HGLOBAL Decode(const uint8_t* buffer, int32_t* failure) {
  JpegInfo info{};
  JpegImage image{};
  if ((*failure = jpeginfofrombuffer(buffer, &info))) return 0;
  if ((*failure = allocDIB(&image, info.width, info.height, info.bitsPerPixel))) return 0;
  if ((*failure = loadjpgfrombuffer(buffer, &image))) {
    freeimage(&image);
    return 0;
  }
  void* dib = nullptr;
  if ((*failure = imagetodib(&image, &dib))) {
    freeimage(&image);
    return 0;
  }
  HGLOBAL block = GlobalHandle(dib);
  GlobalUnlock(block);
  freeimage(&image);
  return block;
}

TEST(Imgdec32, DecodesColourAndGreyIntoPackedDibs) {
  size_t before = GlobalBlockCount();
  for (bool grey : {false, true}) {
    SCOPED_TRACE(grey ? "grey" : "colour");
    std::vector<uint8_t> jpeg = MakeJpeg(grey);
    ASSERT_FALSE(jpeg.empty());
    FileBlock file(jpeg);
    JpegInfo info{};
    ASSERT_EQ(jpeginfofrombuffer(file.data, &info), 0);
    EXPECT_EQ(info.width, 16);
    EXPECT_EQ(info.height, 8);
    EXPECT_EQ(info.bitsPerPixel, grey ? 8 : 24);
    EXPECT_EQ(info.jpegSize, jpeg.size());

    int32_t failure = -1;
    HGLOBAL dib = Decode(file.data, &failure);
    ASSERT_NE(dib, 0u) << failure;
    auto* bytes = static_cast<const uint8_t*>(GlobalLock(dib));
    DibLayout layout;
    ASSERT_TRUE(DescribePackedDib({bytes, GlobalSize(dib)}, &layout));
    EXPECT_EQ(layout.width, 16);
    EXPECT_EQ(layout.height, 8);
    EXPECT_FALSE(layout.topDown);
    const uint8_t* row = bytes + layout.bitsOffset;  // bottom row
    if (grey) {
      EXPECT_EQ(layout.colors, 256u);
      EXPECT_NEAR(row[0], 0, 6);
      EXPECT_NEAR(row[15], 240, 6);
    } else {
      EXPECT_NEAR(row[2], 255, 6);       // red of the first pixel (BGR)
      EXPECT_NEAR(row[0], 0, 6);
      EXPECT_NEAR(row[15 * 3 + 0], 255, 6);  // blue of the last
      EXPECT_NEAR(row[15 * 3 + 2], 0, 6);
    }
    GlobalUnlock(dib);
    GlobalFree(dib);
  }
  EXPECT_EQ(GlobalBlockCount(), before);
}

TEST(Imgdec32, BadInputGivesErrorsAndLeaksNothing) {
  size_t before = GlobalBlockCount();
  std::vector<uint8_t> jpeg = MakeJpeg(false);
  std::vector<uint8_t> garbage(300);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = uint8_t(i * 37 + 11);
  std::vector<uint8_t> headerOnly(jpeg.begin(), jpeg.begin() + jpeg.size() / 3);
  std::vector<uint8_t> soiOnly{0xFF, 0xD8};
  std::vector<uint8_t> corrupt = jpeg;
  for (size_t i = corrupt.size() / 2; i < corrupt.size() - 2; ++i) corrupt[i] = 0xFF;
  for (const auto* input : {&garbage, &headerOnly, &soiOnly, &corrupt}) {
    FileBlock file(*input);
    int32_t failure = 0;
    EXPECT_EQ(Decode(file.data, &failure), 0u);
    EXPECT_NE(failure, 0);
  }
  // A buffer outside any global block is not read at all.
  int32_t failure = 0;
  EXPECT_EQ(Decode(jpeg.data(), &failure), 0u);
  EXPECT_EQ(failure, IMGDEC_BAD_ARGUMENT);
  EXPECT_EQ(GlobalBlockCount(), before);
}

TEST(Imgdec32, CallsOutOfOrderAreRefused) {
  JpegImage image{};
  void* dib = nullptr;
  EXPECT_EQ(imagetodib(&image, &dib), IMGDEC_BAD_STATE);
  EXPECT_EQ(allocDIB(&image, 0, 5, 24), IMGDEC_BAD_ARGUMENT);
  EXPECT_EQ(allocDIB(&image, 40000, 5, 24), IMGDEC_TOO_LARGE);
  EXPECT_EQ(allocDIB(&image, 5, 5, 16), IMGDEC_BAD_ARGUMENT);
  // A record sized for another image does not take this one.
  ASSERT_EQ(allocDIB(&image, 4, 4, 24), 0);
  FileBlock file(MakeJpeg(false));
  EXPECT_EQ(loadjpgfrombuffer(file.data, &image), IMGDEC_BAD_STATE);
  EXPECT_EQ(freeimage(&image), 0);
  EXPECT_EQ(freeimage(nullptr), IMGDEC_BAD_ARGUMENT);
  EXPECT_EQ(jpeginfofrombuffer(file.data, nullptr), IMGDEC_BAD_ARGUMENT);
}

}  // namespace
