// The GDI object table: creation, selection, deletion exactly once, stock
// objects, and handles refused when unknown or of the wrong kind.
#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/winerror.h"

using namespace win;

namespace {

// Four constructors, one object each; the table grows by four. Each handle then deletes once only:
// a second DeleteObject fails with ERROR_INVALID_HANDLE and GetObjectType answers 0.
TEST(GdiObjects, EachHandleIsFreedExactlyOnce) {
  size_t before = GdiObjectCount();
  LOGBRUSH hatched{BS_HATCHED, RGB(1, 2, 3), HS_CROSS};
  HGDIOBJ objects[] = {CreatePen(PS_DASH, 1, RGB(255, 0, 0)), CreateSolidBrush(RGB(0, 0, 255)),
                       CreateBrushIndirect(&hatched), CreateFontW(-50, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial")};
  DWORD types[] = {OBJ_PEN, OBJ_BRUSH, OBJ_BRUSH, OBJ_FONT};
  for (size_t i = 0; i < std::size(objects); ++i) {
    ASSERT_NE(objects[i], 0u);
    EXPECT_EQ(GetObjectType(objects[i]), types[i]);
  }
  EXPECT_EQ(GdiObjectCount(), before + 4);
  for (HGDIOBJ object : objects) {
    EXPECT_TRUE(DeleteObject(object));
    // Cleared first, so the error read below can only come from the second DeleteObject.
    SetLastError(0);
    EXPECT_FALSE(DeleteObject(object));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetObjectType(object), 0u);
  }
  EXPECT_EQ(GdiObjectCount(), before);
}

// Each call gets one argument the layer rejects: a pen style, a hatch style, a brush style in a
// LOGBRUSH, or a null LOGFONTW. The unchanged count shows that none leaves an entry behind.
TEST(GdiObjects, InvalidArgumentsMakeNoObject) {
  size_t before = GdiObjectCount();
  EXPECT_EQ(CreatePen(7, 1, 0), 0u);
  EXPECT_EQ(CreateHatchBrush(6, 0), 0u);
  LOGBRUSH pattern{3, 0, 0};
  EXPECT_EQ(CreateBrushIndirect(&pattern), 0u);
  EXPECT_EQ(CreateFontIndirectW(nullptr), 0u);
  EXPECT_EQ(GdiObjectCount(), before);
}

// DeleteObject on a stock object reports success, yet the pen keeps its type and GetStockObject
// hands back the same handle; indices outside the stock set give 0.
TEST(GdiObjects, StockObjectsSurviveDeletion) {
  HGDIOBJ pen = GetStockObject(BLACK_PEN);
  ASSERT_NE(pen, 0u);
  EXPECT_TRUE(DeleteObject(pen));
  EXPECT_EQ(GetObjectType(pen), OBJ_PEN);
  EXPECT_EQ(GetStockObject(BLACK_PEN), pen);
  EXPECT_EQ(GetStockObject(9), 0u);
  EXPECT_EQ(GetStockObject(-1), 0u);
}

TEST(GdiObjects, SelectionSwapsAndOutlivesDeletion) {
  PrinterPage page;
  HDC dc = CreatePrinterDC(u"objects", page, true);
  ASSERT_NE(dc, 0u);
  HFONT font = CreateFontW(-83, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  HGDIOBJ previous = SelectObject(dc, font);
  EXPECT_EQ(previous, GetStockObject(DEVICE_DEFAULT_FONT));
  EXPECT_EQ(GetCurrentObject(dc, OBJ_FONT), font);
  // Deleted while selected: the DC keeps drawing with it until it is deselected.
  EXPECT_TRUE(DeleteObject(font));
  TEXTMETRICW tm{};
  ASSERT_TRUE(GetTextMetricsW(dc, &tm));
  // -83 asks for an em height of 83. tmHeight is the whole cell, 83 plus 10 of internal leading,
  // so the deleted font still sets the metrics.
  EXPECT_EQ(tm.tmHeight, 93);
  EXPECT_EQ(SelectObject(dc, font), 0u);  // the handle itself is gone
  EXPECT_EQ(SelectObject(dc, previous), font);

  SetLastError(0);
  // A handle value the table never issued.
  EXPECT_EQ(SelectObject(dc, 0x7FFFFFF0), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(SelectObject(dc, dc), 0u);  // a DC is no GDI object

  LOGFONTW out{};
  HFONT copy = CreateFontW(-10, 5, 0, 0, 700, 1, 0, 0, 128, 0, 0, 0, 0x31, u"A face longer than the thirty-one characters a LOGFONT holds");
  EXPECT_EQ(GetObjectW(copy, sizeof out, &out), int(sizeof out));
  EXPECT_EQ(out.lfWidth, 5);
  EXPECT_EQ(out.lfCharSet, 128);
  // lfFaceName holds 32 units including the terminator, so the longer face name is cut to 31.
  EXPECT_EQ(std::u16string(out.lfFaceName).size(), 31u);
  EXPECT_TRUE(DeleteObject(copy));
  EXPECT_TRUE(DeleteDC(dc));
}

}  // namespace
