// Font and bitmap handles of one bridge: the font key text, the slot and
// name caches, the DC a font is measured on, picture paths, and that every
// handle is freed exactly once.
#include <gtest/gtest.h>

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

TEST_F(Handles, BitmapPathKeepsItsHandleAndFirstPicture) {
  auto dir = std::filesystem::temp_directory_path() / ("vnt-bitmap-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string bad = (dir / "picture.Jpg").string();  // capital J only: read as BMP
  std::ofstream(bad) << "not a picture at all";
  int32_t handle = bridge.MakeBitmap(bad);
  ASSERT_NE(handle, 0);
  EXPECT_EQ(bridge.MakeBitmap(bad), handle);
  int32_t error = 0;
  EXPECT_EQ(bridge.LoadImageFile(bad, &error), 0u);
  EXPECT_EQ(error, -3);
  error = 0;
  EXPECT_EQ(bridge.LoadImageFile((dir / "missing.bmp").string(), &error), 0u);
  EXPECT_EQ(error, -1);

  int32_t font = bridge.MakeFont(Font(1, 10));
  bridge.FreeHandle();
  EXPECT_EQ(fake.FreeCount(handle), 1);
  EXPECT_EQ(fake.FreeCount(font), 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
