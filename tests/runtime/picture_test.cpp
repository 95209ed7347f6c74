// Pictures through the real platform: JPEG files through the JPEG helper
// library, BMP files through the bridge's own reader, both into global
// blocks that the spooler library reads from bitmap objects.
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "fake-printwell-access.h"
#include "platform/gdi/globalmem.h"
#include "runtime/importruntimefn.h"

namespace {

namespace fs = std::filesystem;

// Builds a uniform grey RGB picture (every byte 0x80) compressed at quality 90 with 4:4:4
// sampling; the vector is empty if compression fails.
std::vector<uint8_t> MakeJpeg(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3, 0x80);
  tjhandle handle = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  int rc = tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_444, 90, 0);
  std::vector<uint8_t> bytes;
  // The bytes are copied out because turbojpeg owns its output buffer, which tjFree then releases.
  if (rc == 0) bytes.assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(handle);
  return bytes;
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

int32_t Le32(const uint8_t* p) {
  int32_t v;
  // memcpy reads the four bytes in host order without needing aligned access.
  std::memcpy(&v, p, 4);
  return v;
}

// A folder holding the fake spooler library and the real JPEG helper, as the
// program's folder holds the real ones.
class Pictures : public ::testing::Test {
 protected:
  // Each process gets its own folder holding links to the fake spooler library and the real JPEG
  // helper. FakePrintwell points the bridge there before LoadDLLAndFunction, so the bridge finds
  // both in one place.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vnt-pictures-" + std::to_string(getpid()));
    fs::create_directories(dir);
    fs::create_symlink(std::string(FAKE_PRINTWELL_DIR) + "/libprintwell.so", dir / "libprintwell.so");
    fs::create_symlink(IMGDEC32_LIBRARY, dir / "libimgdec32.so");
    fake = std::make_unique<FakePrintwell>(dir.string());
    bridge = std::make_unique<ImportRunTimeFn>();
    bridge->LoadDLLAndFunction();
  }
  void TearDown() override {
    // The bridge is released first, while the fake library is still open and the folder still set,
    // and the folder is removed last.
    bridge.reset();
    fake.reset();
    fs::remove_all(dir);
  }
  // Uses H_lock, which does not check the handle's type.
  const BitmapObject* Object(int32_t handle) {
    return static_cast<const BitmapObject*>(fake->Get<PwHandleLockFn>("H_lock")(handle));
  }
  fs::path dir;
  std::unique_ptr<FakePrintwell> fake;
  std::unique_ptr<ImportRunTimeFn> bridge;
};

TEST_F(Pictures, JpegThroughTheHelper) {
  ASSERT_TRUE(bridge->IsJpegDecoderAvailable());
  std::vector<uint8_t> jpeg = MakeJpeg(5, 3);
  ASSERT_FALSE(jpeg.empty());
  // Three extensions, each in a different case, must all be taken as JPEG.
  for (const char* name : {"a.jpg", "b.JPEG", "c.jpe"}) {
    WriteFile(dir / name, jpeg);
    int32_t handle = bridge->MakeBitmap((dir / name).string());
    ASSERT_NE(handle, 0) << name;
    const BitmapObject* object = Object(handle);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(object->hRawBmp, 0u) << name;
    auto* dib = static_cast<const uint8_t*>(win::GlobalLock(object->hRawBmp));
    ASSERT_NE(dib, nullptr);
    // The block starts with the 40-byte info header, with no file header in front; width sits at
    // offset 4, height at 8, bit count at 14.
    EXPECT_EQ(Le32(dib), 40);
    EXPECT_EQ(Le32(dib + 4), 5);
    EXPECT_EQ(Le32(dib + 8), 3);
    EXPECT_EQ(dib[14], 24);
    win::GlobalUnlock(object->hRawBmp);
  }

  // A broken JPEG gets no handle.
  std::vector<uint8_t> broken(jpeg.begin(), jpeg.begin() + 20);
  // The first 20 bytes end before the picture data, so decoding has to fail.
  WriteFile(dir / "broken.jpg", broken);
  int32_t error = 0;
  EXPECT_EQ(bridge->LoadJpegFile((dir / "broken.jpg").string(), &error), 0u);
  EXPECT_NE(error, 0);
  EXPECT_EQ(bridge->MakeBitmap((dir / "broken.jpg").string()), 0);

  int32_t handle = bridge->MakeBitmap((dir / "a.jpg").string());
  uint32_t block = Object(handle)->hRawBmp;
  // FreeHandle releases every handle the bridge made, which here includes the bitmap for a.jpg.
  bridge->FreeHandle();
  EXPECT_EQ(fake->FreeCount(handle), 1);
  EXPECT_EQ(win::GlobalSize(block), 0u);  // the picture went with its handle
}

TEST_F(Pictures, JpegClaimingAHugePictureIsRefusedBeforeDecoding) {
  std::vector<uint8_t> jpeg = MakeJpeg(8, 8);
  ASSERT_FALSE(jpeg.empty());
  // Rewrite the frame header's height and width to 32767 each (3 GiB of rows).
  bool patched = false;
  // Looks for the first baseline or progressive frame marker. By the JPEG layout the marker is
  // followed by a two-byte length and a one-byte precision, then two-byte height and width, high
  // byte first; i + 8 keeps all of them inside the buffer.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = jpeg[i + 7] = 0x7F;
      jpeg[i + 6] = jpeg[i + 8] = 0xFF;
      patched = true;
      break;
    }
  }
  ASSERT_TRUE(patched);
  WriteFile(dir / "huge.jpg", jpeg);
  int32_t error = 0;
  EXPECT_EQ(bridge->LoadJpegFile((dir / "huge.jpg").string(), &error), 0u);
  EXPECT_EQ(error, -2);
  EXPECT_EQ(bridge->MakeBitmap((dir / "huge.jpg").string()), 0);
}

TEST_F(Pictures, BmpIntoAGlobalBlock) {
  // 2 x 1 pixels at 24 bits with a file header: one row of 8 bytes.
  std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,
                              40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 0, 0};
  WriteFile(dir / "p.bmp", bmp);
  int32_t error = 0;
  uint32_t block = bridge->LoadImageFile((dir / "p.bmp").string(), &error);
  ASSERT_NE(block, 0u);
  EXPECT_EQ(error, 0);
  // 48 is the 40-byte info header plus one row: two pixels at 3 bytes make 6, padded to a multiple
  // of 4 gives 8. The 14-byte file header is not kept.
  ASSERT_EQ(win::GlobalSize(block), 48u);
  auto* dib = static_cast<const uint8_t*>(win::GlobalLock(block));
  // Offset 20 of the info header is the image size, which must hold the padded row size of 8.
  EXPECT_EQ(Le32(dib + 20), 8);
  EXPECT_EQ(std::vector<uint8_t>(dib + 40, dib + 48), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0, 0}));
  win::GlobalUnlock(block);
  // This block came straight from LoadImageFile and belongs to no handle, so the test frees it
  // itself.
  win::GlobalFree(block);
}

}  // namespace
