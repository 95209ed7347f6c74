// Text at the ends of the coordinate and size ranges, on a page written by
// our own PDF writer and on one drawn by cairo: positions and sizes are
// summed in 64 bits and held to the 32-bit results (no signed overflow, which
// the sanitizer build stops at), and the document ends whole.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "platform/gdi/gdi.h"
#include "tests/gdi/print_job.h"

using namespace win;
namespace fs = std::filesystem;

namespace {

using ExtremeText = testsupport::PrintJob;

void DrawAtTheEdges(HDC dc) {
  for (POINT at : {POINT{INT_MAX, INT_MAX}, POINT{INT_MIN, INT_MIN}, POINT{INT_MAX, 100}})
    EXPECT_TRUE(TextOutW(dc, at.x, at.y, u"edge", 4));
  const INT dx[] = {INT_MAX, INT_MAX, INT_MIN, INT_MAX};
  RECT all{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  EXPECT_TRUE(ExtTextOutW(dc, INT_MAX - 10, 100, 0, nullptr, u"cell", 4, dx));
  EXPECT_TRUE(ExtTextOutW(dc, 100, 100, ETO_OPAQUE | ETO_CLIPPED, &all, u"cell", 4, dx));
  for (UINT format : {UINT(DT_CENTER | DT_VCENTER | DT_SINGLELINE), UINT(DT_RIGHT | DT_BOTTOM | DT_SINGLELINE),
                      UINT(DT_CENTER)}) {
    RECT box = all;
    EXPECT_GT(DrawTextW(dc, u"centred\nand right", -1, &box, format | DT_NOPREFIX), 0);
  }
  // A line about 2^31 pixels long, centred and to the right.
  std::u16string longLine(40000, u'W');
  for (UINT format : {UINT(DT_CENTER), UINT(DT_RIGHT)}) {
    RECT box{INT_MIN, 0, INT_MAX, 1000};
    EXPECT_GT(DrawTextW(dc, longLine.c_str(), static_cast<int>(longLine.size()), &box, format | DT_SINGLELINE), 0);
  }
}

TEST_F(ExtremeText, PositionsAndSizesStayInRange) {
  // Sizes at the ends of the range, and a font of about 2 * 10^9 pixels.
  struct Size {
    int height, width, escapement;
  };
  const Size kSizes[] = {{-100, 0, 0}, {INT_MIN, INT_MIN, INT_MIN}, {INT_MAX, INT_MAX, INT_MAX}, {-2000000000, 0, 0}};
  for (bool cairo : {false, true}) {
    SCOPED_TRACE(cairo ? "drawn by cairo" : "written by our writer");
    std::string path = StartFileDocument("edges");
    ASSERT_FALSE(path.empty());
    for (Size size : kSizes) {
      HFONT font = CreateFontW(size.height, size.width, size.escapement, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0,
                               u"Courier New");
      HGDIOBJ old = SelectObject(_dc, font);
      TEXTMETRICW tm{};
      EXPECT_TRUE(GetTextMetricsW(_dc, &tm));
      EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
      ASSERT_EQ(StartPage(_dc), 1);
      if (cairo) {
        EXPECT_TRUE(MoveToEx(_dc, 0, 0, nullptr) && LineTo(_dc, 100, 100));
      }
      DrawAtTheEdges(_dc);
      ASSERT_EQ(EndPage(_dc), 1);
      SelectObject(_dc, old);
      DeleteObject(font);
    }
    EXPECT_EQ(EndDoc(_dc), 1);
    EXPECT_GT(fs::file_size(path), 0u);
  }

  // DT_CALCRECT holds the rectangle's corner to the range.
  RECT box{INT_MAX - 10, INT_MAX - 10, INT_MAX - 10, INT_MAX - 10};
  EXPECT_GT(DrawTextW(_dc, u"two\nlines", -1, &box, DT_CALCRECT | DT_NOPREFIX), 0);
  EXPECT_EQ(box.right, INT_MAX);
  EXPECT_EQ(box.bottom, INT_MAX);
}

}  // namespace
