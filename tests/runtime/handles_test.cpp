// Font and bitmap handles of one bridge: the font key text, the slot and
// name caches, the DC a font is measured on, picture paths, and that every
// handle is freed exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "fake-device.h"
#include "fake-printwell-access.h"
#include "runtime/importruntimefn.h"

namespace {

FontRequest Font(int32_t slot, int32_t size, const char16_t* face = u"Arial") {
  return FontRequest{slot, size, 0, 0, 0, 400, 0, 0, 0, 1, 2, 1, 0, 0, face, 0};
}

class Handles : public ::testing::Test {
 protected:
  void SetUp() override {
    bridge.LoadDLLAndFunction();
    fake.Clear();
  }
  void TearDown() override { fake.JobDC() = 0; }
  ScopedFakeDevice scoped;
  FakePrintwell fake;
  ImportRunTimeFn bridge;
};

TEST(FontKey, HoldsEveryFieldButSlotAndDC) {
  FontRequest request = Font(7, 10);
  request.dc = 99;
  EXPECT_EQ(rurFontKeyText(request), "h-10w-0e-0o-0w-400i-0u-0s-0c-1o-2c-1q-0f-0f-Arial");
}

TEST_F(Handles, FontCacheBySlotAndKey) {
  int32_t a = bridge.MakeFont(Font(1, 10));
  ASSERT_NE(a, 0);
  EXPECT_EQ(bridge.MakeFont(Font(1, 10)), a);  // the same font again
  EXPECT_EQ(fake.FreeCount(a), 0);

  int32_t b = bridge.MakeFont(Font(1, 12));  // new size: old one freed
  EXPECT_NE(b, a);
  EXPECT_EQ(fake.FreeCount(a), 1);

  int32_t c = bridge.MakeFont(Font(2, 12));  // another slot, same font: own handle
  EXPECT_NE(c, b);
  EXPECT_NE(bridge.GetFont(1), bridge.GetFont(2));
  EXPECT_EQ(bridge.GetFont(3), 0u);

  // Slot 1 asks for its font again; the key now names slot 2's handle, so
  // slot 1 gets a new one and its old one goes.
  int32_t d = bridge.MakeFont(Font(1, 12));
  EXPECT_NE(d, b);
  EXPECT_EQ(fake.FreeCount(b), 1);

  bridge.FreeHandle();
  for (int32_t handle : {a, b, c, d}) EXPECT_EQ(fake.FreeCount(handle), 1) << handle;
  EXPECT_EQ(bridge.GetFont(1), 0u);
}

TEST_F(Handles, HandleOnlyInTheSlotMapIsFreedToo) {
  int32_t a = bridge.MakeFont(Font(1, 10));
  int32_t b = bridge.MakeFont(Font(2, 10));  // the key now names b
  bridge.FreeHandle();
  EXPECT_EQ(fake.FreeCount(a), 1);
  EXPECT_EQ(fake.FreeCount(b), 1);
}

TEST_F(Handles, FontsMeasureOnTheJobDCOrAFreshDefaultPrinterDC) {
  FakePrintDevice& device = scoped.device;
  bridge.MakeFont(Font(1, 12));
  EXPECT_EQ(device.createdDCs, 1);
  EXPECT_EQ(device.deletedDCs, 1);
  EXPECT_EQ(device.fontHeights.back(), -100);  // 600 dpi

  fake.JobDC() = device.jobDC = 0x4444;  // a job is open
  bridge.MakeFont(Font(2, 24));
  EXPECT_EQ(device.createdDCs, 1);
  EXPECT_EQ(device.deletedDCs, 1);
  EXPECT_EQ(device.fontHeights.back(), -100);  // the job's 300 dpi

  // The font made before the job is returned unchanged inside it.
  size_t made = device.fontHeights.size();
  bridge.MakeFont(Font(1, 12));
  EXPECT_EQ(device.fontHeights.size(), made);
  bridge.FreeHandle();
}

// 2 x 1 pixels at 24 bits with a file header; `first` is the first pixel byte.
std::string SmallBmp(char first) {
  const char bytes[] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24,
                        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, first, 2, 3, 4, 5,
                        6, 0, 0};
  return std::string(bytes, sizeof bytes);
}

TEST_F(Handles, BitmapCacheKeyedByPathAndBytesAndNeverHoldsAFailure) {
  auto dir = std::filesystem::temp_directory_path() / ("vnt-bitmap-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "picture.Jpg").string();  // capital J only: read as BMP
  std::ofstream(path) << "not a picture at all";
  EXPECT_EQ(bridge.MakeBitmap(path), 0);  // no handle, nothing cached
  int32_t error = 0;
  EXPECT_EQ(bridge.LoadImageFile(path, &error), 0u);
  EXPECT_EQ(error, -3);
  error = 0;
  EXPECT_EQ(bridge.LoadImageFile((dir / "missing.bmp").string(), &error), 0u);
  EXPECT_EQ(error, -1);

  // Good bytes under the same name load at once.
  std::ofstream(path, std::ios::trunc | std::ios::binary) << SmallBmp(1);
  int32_t first = bridge.MakeBitmap(path);
  ASSERT_NE(first, 0);
  EXPECT_EQ(bridge.MakeBitmap(path), first);
  // Another picture under that name is another bitmap.
  std::ofstream(path, std::ios::trunc | std::ios::binary) << SmallBmp(9);
  int32_t second = bridge.MakeBitmap(path);
  ASSERT_NE(second, 0);
  EXPECT_NE(second, first);
  auto hRawBmp = [&](int32_t handle) {
    return static_cast<const BitmapObject*>(fake.Get<PwHandleLockFn>("H_lock")(handle))->hRawBmp;
  };
  uint32_t blocks[] = {hRawBmp(first), hRawBmp(second)};
  EXPECT_EQ(scoped.device.Block(blocks[0])[40], 1);
  EXPECT_EQ(scoped.device.Block(blocks[1])[40], 9);

  int32_t font = bridge.MakeFont(Font(1, 10));
  bridge.FreeHandle();
  EXPECT_EQ(fake.FreeCount(first), 1);
  EXPECT_EQ(fake.FreeCount(second), 1);
  EXPECT_EQ(fake.FreeCount(font), 1);
  // Freeing a bitmap frees its picture.
  for (uint32_t block : blocks) EXPECT_EQ(scoped.device.GlobalSize(block), 0u);
  std::filesystem::remove_all(dir);
}

TEST_F(Handles, FreedFontsAreDeletedOnceNoDCHasThemSelected) {
  FakePrintDevice& device = scoped.device;
  int32_t a = bridge.MakeFont(Font(1, 10));
  int32_t b = bridge.MakeFont(Font(2, 12));
  uint32_t fontA = bridge.GetFont(1), fontB = bridge.GetFont(2);
  ASSERT_NE(fontA, 0u);
  device.selectedFonts = {fontB};  // the job's DC still shows b
  bridge.MakeFont(Font(1, 14));    // slot 1 replaced: a goes at once
  EXPECT_EQ(fake.FreeCount(a), 1);
  EXPECT_EQ(device.deletedFonts, std::vector<uint32_t>{fontA});
  bridge.FreeHandle();
  EXPECT_EQ(fake.FreeCount(b), 1);
  EXPECT_EQ(std::count(device.deletedFonts.begin(), device.deletedFonts.end(), fontB), 0);
  device.selectedFonts.clear();  // deselected: the next release deletes it
  bridge.FreeHandle();
  EXPECT_EQ(std::count(device.deletedFonts.begin(), device.deletedFonts.end(), fontB), 1);
}

}  // namespace
