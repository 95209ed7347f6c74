// Drawing besides text: GRAPH_BRUSH, GRAPH_PEN, GRAPH_DRAW, SET_CURSOR,
// SET_TEXT_COLOR, SET_BKMODE and PRINT_BITMAP.
#include "printwell/ui/win/win3graph.h"

#include <cmath>
#include <span>

#include "platform/gdi/dib.h"
#include "platform/gdi/gdi.h"
#include "printwell/memory/handle.h"
#include "printwell/printrecords.h"
#include "printwell/printwell.h"
#include "printwell/ui/win/win3callbacks.h"
#include "printwell/ui/win/win3device.h"
#include "printwell/ui/win/win3fonts.h"
#include "printwell/ui/win/win3page.h"
#include "printwell/ui/win/win3util.h"

namespace {

// Centimetres per inch. Dividing pixels per inch by it gives pixels per centimetre.
constexpr double kCentimetre = 2.54;
// Trace names indexed by unit code 0 to 6.
constexpr const char* kUnitNames[] = {"CELLS", "INCHES", "CENTIMETERS", "PIXELS",
                                      "CELLS_ABS", "INCHES_ABS", "CENTIMETERS_ABS"};

struct Points {
  int32_t x1, y1, x2, y2;
};

// Which job the drawing operations work on: 1 a GDI job, else the answer.
int32_t DrawingJob() {
  const W3PageState& page = w3Page();
  // A direct job draws nothing, so every drawing call answers 0 for it. Without a GDI job the
  // answer is PW_NO_GDI_JOB.
  if (page.job && page.direct) return 0;
  return w3IsGdiJob() ? 1 : PW_NO_GDI_JOB;
}

// The unit family of a code: 0 cells, 1 inches, 2 centimetres, 3 pixels.
int UnitKind(int units) {
  // The absolute codes 4 to 6 share the families of 0 to 2, and codes outside 0 to 6 count as
  // pixels. For example, 5 gives 1 (inches) and 9 gives 3.
  if (units >= 4 && units <= 6) return units - 4;
  return units >= 0 && units <= 3 ? units : 3;
}

// Values are hundredths of a unit. Cells are scaled by the cell size, inches by LOGPIXELS, and
// centimetres by LOGPIXELS over 2.54 through w3Hundredths. Pixels are divided by 100, so 250 gives
// 2.
int32_t Convert(win::HDC dc, int64_t v, int units, bool vertical) {
  const W3PageState& page = w3Page();
  switch (UnitKind(units)) {
    case 0:
      return w3Hundredths(v, vertical ? page.cellHeight : page.cellWidth);
    case 1:
      return w3Hundredths(v, win::GetDeviceCaps(dc, vertical ? win::LOGPIXELSY : win::LOGPIXELSX));
    case 2:
      return w3Hundredths(v, win::GetDeviceCaps(dc, vertical ? win::LOGPIXELSY : win::LOGPIXELSX) / kCentimetre);
    default:
      return w3Clamp(v / 100);
  }
}

// A shape in device pixels, checked against the area it may use: 1, or -7.
int32_t ConvertShape(win::HDC dc, const GraphShape& shape, Points& out) {
  const W3PageState& page = w3Page();
  // Absolute codes measure from the paper's edge, so the physical offsets are subtracted and the
  // whole device area bounds the shape. Relative codes are bounded by the margins.
  bool absolute = shape.units >= 4 && shape.units <= 6;
  int64_t left, top, right, bottom;
  int32_t offsetX = win::GetDeviceCaps(dc, win::PHYSICALOFFSETX);
  int32_t offsetY = win::GetDeviceCaps(dc, win::PHYSICALOFFSETY);
  if (absolute) {
    left = offsetX;
    top = offsetY;
    right = win::GetDeviceCaps(dc, win::HORZRES);
    bottom = win::GetDeviceCaps(dc, win::VERTRES);
  } else {
    left = page.left;
    top = page.top;
    right = int64_t{page.pageWidth} - page.right - page.left;
    bottom = int64_t{page.pageHeight} - page.bottom - page.top;
  }
  int64_t x1 = Convert(dc, shape.startx, shape.units, false), y1 = Convert(dc, shape.starty, shape.units, true);
  int64_t x2 = Convert(dc, shape.stopx, shape.units, false), y2 = Convert(dc, shape.stopy, shape.units, true);
  if (absolute) {
    x1 -= offsetX;
    x2 -= offsetX;
    y1 -= offsetY;
    y2 -= offsetY;
  }
  // The bounds are inclusive on every side.
  auto inside = [&](int64_t x, int64_t y) { return left <= x && x <= right && top <= y && y <= bottom; };
  if (!inside(x1, y1)) return PW_NO_BITBLT;
  // A stop of -1 extends to the area's right or bottom edge. When both stops are -1, the end is
  // not checked. Otherwise the end, with any -1 replaced, must lie inside too.
  if (shape.stopx == -1) x2 = right;
  if (shape.stopy == -1) y2 = bottom;
  if ((shape.stopx != -1 || shape.stopy != -1) && !inside(x2, y2)) return PW_NO_BITBLT;
  out = {w3Clamp(x1), w3Clamp(y1), w3Clamp(x2), w3Clamp(y2)};
  return 1;
}

void SelectInto(W3SharedObject& slot, win::HGDIOBJ object) {
  // The slot takes the object before it is selected into the job's dc, and the job copy is then
  // refreshed.
  slot = w3Share(object);
  win::SelectObject(w3Page().dc, object);
  w3RefreshJobCopy();
}

int32_t DefaultBrush() {
  // A null-style brush leaves shape interiors unfilled.
  win::LOGBRUSH brush{win::BS_NULL, 0xFFFFFF, 0};
  win::HBRUSH made = win::CreateBrushIndirect(&brush);
  if (!made) {
    w3KeepWindowsError(win::GetLastError());
    return PW_SYSTEM_CALL_FAILED;
  }
  SelectInto(w3Page().brush, made);
  return 1;
}

int32_t DefaultPen() {
  // The default pen is solid black, 1 pixel wide.
  win::HPEN made = win::CreatePen(win::PS_SOLID, 1, 0);
  if (!made) return PW_SYSTEM_CALL_FAILED;
  SelectInto(w3Page().pen, made);
  return 1;
}

void BreakForDrawing() {
  // Only when ECN_2305 is set does drawing call w3PageBreak first. WRITE_PRINTER always calls it.
  if (w3GetValueBool("ECN_2305")) w3PageBreak();
}

// The position read back in a unit, x 100, rounded.
int32_t PositionIn(win::HDC dc, int32_t pixels, int units, bool vertical) {
  // Reverses Convert: pixels times 100, divided by pixels per unit. Codes above 6 stay as pixels
  // times 100. For example, 300 pixels at 600 dpi gives 50 in inches and 127 in centimetres.
  double value = pixels * 100.0;
  if (units <= 6) {
    switch (UnitKind(units)) {
      case 0: {
        int32_t cell = vertical ? w3Page().cellHeight : w3Page().cellWidth;
        // An unmeasured cell gives 0 rather than dividing by zero.
        value = cell > 0 ? value / cell : 0;
        break;
      }
      case 1:
        value /= win::GetDeviceCaps(dc, vertical ? win::LOGPIXELSY : win::LOGPIXELSX);
        break;
      case 2:
        value = value / win::GetDeviceCaps(dc, vertical ? win::LOGPIXELSY : win::LOGPIXELSX) * kCentimetre;
        break;
      default:
        break;
    }
  }
  // Adding 0.5 before truncating rounds positive values half up.
  return w3Clamp(static_cast<int64_t>(std::trunc(value + 0.5)));
}

// Which unit code the position bits of PRINT_BITMAP name; -1 without one.
int PositionUnits(uint16_t flags) {
  // The bit order yields unit codes 1 to 6, and the first set bit wins. Cells (code 0) have no bit
  // and use the row/column path of PRINT_BITMAP.
  constexpr uint16_t bits[] = {PW_BMP_POS_INCHES,    PW_BMP_POS_CM,         PW_BMP_POS_PIXELS,
                               PW_BMP_POS_CELLS_ABS, PW_BMP_POS_INCHES_ABS, PW_BMP_POS_CM_ABS};
  for (int i = 0; i < 6; ++i)
    if (flags & bits[i]) return i + 1;
  return -1;
}

// Width or height of a bitmap in a size unit (hundredths).
int32_t SizeIn(win::HDC dc, int32_t v, uint16_t flags, bool vertical) {
  const W3PageState& page = w3Page();
  int logPixels = win::GetDeviceCaps(dc, vertical ? win::LOGPIXELSY : win::LOGPIXELSX);
  // Pixels are checked first, then cells and inches. Any other flag, centimetres included, is
  // treated as centimetres.
  if (flags & PW_BMP_SIZE_PIXELS) return v / 100;
  if (flags & PW_BMP_SIZE_CELLS) return w3Hundredths(v, vertical ? page.cellHeight : page.cellWidth);
  if (flags & PW_BMP_SIZE_INCHES) return w3Hundredths(v, logPixels);
  return w3Hundredths(v, logPixels / kCentimetre);
}

struct LockedDib {
  // The block stays locked for the object's lifetime and is unlocked only if the lock succeeded.
  explicit LockedDib(win::HGLOBAL block) : block(block), data(static_cast<const uint8_t*>(win::GlobalLock(block))) {}
  ~LockedDib() {
    if (data) win::GlobalUnlock(block);
  }
  win::HGLOBAL block;
  const uint8_t* data;
};

void TraceBitmap(const BitmapObject* b) {
  if (!b) {
    SpoolTrace("Bitmap from line %d is NULL\n", __LINE__);
    return;
  }
  // Widens the 32-bit handles to pointers for %p.
  auto p = [](uint32_t h) { return reinterpret_cast<void*>(static_cast<uintptr_t>(h)); };
  SpoolTrace("Bitmap values from line %d\n hRawBmp: %p\n hBmp: %p\n hPalette: %p\n canvas: %d\n"
             " start: (%d, %d), (%d, %d)\n row/col: (%d, %d) (%d, %d)\n background: %d\n pixels: (%dx%d)\n"
             " basicScreenBmp: %p\n next_bitmap: %d\n fileName: %s\n hImageList: %p\n imageListWidth: %d\n",
             __LINE__, p(b->hRawBmp), p(b->hBmp), p(b->hPalette), b->canvas, b->start[0], b->start[1], b->start[2],
             b->start[3], b->rowCol[0], b->rowCol[1], b->rowCol[2], b->rowCol[3], b->background, b->pixels[0],
             b->pixels[1], p(b->basicScreenBmp), b->next_bitmap, "", p(b->hImageList), b->imageListWidth);
}

}  // namespace

int32_t w3GraphBrush(const GraphBrush* record) {
  if (int32_t job = DrawingJob(); job != 1) return job;
  W3PageState& page = w3Page();
  // A NULL record keeps the current brush, or makes the default one when there is none.
  if (!record) {
    if (page.brush) {
      SpoolTrace("GRAPH_BRUSH passed NULL and brush already defined - doing nothing\n");
      return 1;
    }
    SpoolTrace("GRAPH_BRUSH passed NULL and no brush defined - using defaults\n");
    return DefaultBrush();
  }
  SpoolTrace("GRAPH_BRUSH passed style: %d, color: %d\n", record->style, static_cast<int>(record->color));
  // The old brush goes first. If creating the new one fails, the page has no brush, and the next
  // GRAPH_DRAW makes the default.
  page.brush.reset();
  win::HBRUSH brush = 0;
  constexpr int hatches[] = {win::HS_BDIAGONAL, win::HS_CROSS,      win::HS_DIAGCROSS,
                             win::HS_FDIAGONAL, win::HS_HORIZONTAL, win::HS_VERTICAL};
  int style = record->style;
  // Styles 8 to 10 are the stock dark grey, grey and light grey brushes, and the record's colour
  // is not used.
  if (style >= 8 && style <= 10) {
    constexpr int stock[] = {win::DKGRAY_BRUSH, win::GRAY_BRUSH, win::LTGRAY_BRUSH};
    brush = win::GetStockObject(stock[style - 8]);
  } else {
    win::LOGBRUSH logBrush{win::BS_NULL, record->color, 0};
    // Style 0 is solid and 2 to 7 pick a hatch in table order; for example, style 4 gives
    // HS_DIAGCROSS. Style 1 and any other style are hollow.
    if (style == 0) logBrush.lbStyle = win::BS_SOLID;
    if (style >= 2 && style <= 7) {
      logBrush.lbStyle = win::BS_HATCHED;
      logBrush.lbHatch = static_cast<uintptr_t>(hatches[style - 2]);
    }
    brush = win::CreateBrushIndirect(&logBrush);
  }
  if (!brush) {
    w3KeepWindowsError(win::GetLastError());
    return PW_SYSTEM_CALL_FAILED;
  }
  SelectInto(page.brush, brush);
  return 1;
}

int32_t w3GraphPen(const GraphPen* record) {
  if (int32_t job = DrawingJob(); job != 1) return job;
  W3PageState& page = w3Page();
  if (!record) {
    if (page.pen) {
      SpoolTrace("GRAPH_PEN passed NULL and brush already defined - doing nothing\n");
      return 1;
    }
    SpoolTrace("GRAPH_PEN passed NULL and no pen defined - using defaults\n");
    return DefaultPen();
  }
  SpoolTrace("GRAPH_PEN passed style: %d, width: %d, color: %d\n", record->style, record->width,
             static_cast<int>(record->color));
  page.pen.reset();
  // Styles above 6 become solid. The others go to CreatePen as given.
  int style = record->style > 6 ? int{win::PS_SOLID} : int{record->style};
  win::HPEN pen = win::CreatePen(style, record->width, record->color);
  if (!pen) {
    w3KeepWindowsError(win::GetLastError());
    return PW_SYSTEM_CALL_FAILED;
  }
  SelectInto(page.pen, pen);
  return 1;
}

int32_t w3GraphDraw(const GraphShape* shape) {
  if (int32_t job = DrawingJob(); job != 1) return job;
  SpoolTrace("GRAPH_DRAW passed\n startx: %d\n starty: %d\n stopx: %d\n stopy: %d\n units: %d\n shape: %d\n",
             shape->startx, shape->starty, shape->stopx, shape->stopy, shape->units, shape->shape);
  BreakForDrawing();
  W3PageState& page = w3Page();
  // A pen or brush that was never set, or whose creation failed, is replaced by the default before
  // drawing.
  if (!page.pen) {
    if (int32_t made = DefaultPen(); made != 1) return made;
  }
  if (!page.brush) {
    if (int32_t made = DefaultBrush(); made != 1) return made;
  }
  Points p{};
  // The area check runs before the shape code is checked, so an out-of-area shape answers
  // PW_NO_BITBLT even with a bad code.
  int32_t result = ConvertShape(page.dc, *shape, p);
  SpoolTrace("GRAPH_DRAW actual coords: (%d, %d), (%d, %d) (result: %d)\n", p.x1, p.y1, p.x2, p.y2, result);
  if (result < 0) return result;
  if (shape->shape < 1 || shape->shape > 3) return PW_BAD_ARGUMENT;
  w3BeginDrawing();
  win::BOOL drawn = win::FALSE;
  switch (shape->shape) {
    case 1:
      drawn = win::Rectangle(page.dc, p.x1, p.y1, p.x2, p.y2);
      break;
    case 2:
      // Rounded corners use an ellipse 15 pixels wide and 25 high.
      drawn = win::RoundRect(page.dc, p.x1, p.y1, p.x2, p.y2, 15, 25);
      break;
    default: {
      // The line moves to its start, draws, then moves back to the earlier current position. If a
      // step fails, the steps after it are skipped.
      win::POINT previous{};
      drawn = win::MoveToEx(page.dc, p.x1, p.y1, &previous) && win::LineTo(page.dc, p.x2, p.y2) &&
              win::MoveToEx(page.dc, previous.x, previous.y, nullptr);
      break;
    }
  }
  if (!drawn) {
    w3KeepWindowsError(win::GetLastError());
    return PW_SYSTEM_CALL_FAILED;
  }
  w3MarkOutput();
  return 1;
}

int32_t w3SetCursor(GraphShape* shape) {
  W3PageState& page = w3Page();
  // A direct job answers 0. For other jobs, the position is measured on a measuring dc.
  if (page.job && page.direct) return 0;
  W3MeasuringDc dc;
  if (!dc.get()) return 0;
  bool cells = UnitKind(shape->units) == 0;
  // Cell units need a cell size. When there is no GDI job and the width is still unmeasured, the
  // font is chosen on the measuring dc, which also updates the page state.
  if (cells && !w3IsGdiJob() && page.cellWidth <= 0) w3ChoosePrintFont(dc.get());
  if (shape->shape != 0) {
    int units = shape->units;
    // A read returns the position in the record's units times 100. For example, x at 300 pixels at
    // 600 dpi, in inches, gives 50.
    shape->stopx = PositionIn(dc.get(), page.x, units, false);
    shape->stopy = PositionIn(dc.get(), page.y, units, true);
    const char* name = units >= 0 && units <= 6 ? kUnitNames[units] : "UNKNOWN";
    SpoolTrace("GET_CURSOR returning stopx: %d, stopy: %d (%s)\n", shape->stopx, shape->stopy, name);
    return 1;
  }
  SpoolTrace("SET_CURSOR passed startx: %d, starty: %d\n", shape->startx, shape->starty);
  if (w3IsGdiJob()) BreakForDrawing();
  // The start becomes a zero-length shape, so only the start point is checked against the area.
  GraphShape start = *shape;
  start.stopx = start.startx;
  start.stopy = start.starty;
  Points p{};
  int32_t result = ConvertShape(dc.get(), start, p);
  SpoolTrace("SET_CURSOR actual coords: (%d, %d), (%d, %d) - result: %d\n", p.x1, p.y1, p.x2, p.y2, result);
  if (result < 0) return result;
  // The previous position comes back in pixels times 100 whatever the units, so x of 250 gives
  // 25000.
  shape->stopx = w3Clamp(int64_t{page.x} * 100);
  shape->stopy = w3Clamp(int64_t{page.y} * 100);
  page.x = p.x1;
  page.y = p.y1;
  w3RefreshJobCopy();
  return 1;
}

int32_t w3SetTextColor(int32_t color) {
  W3PageState& page = w3Page();
  if (!page.job) return PW_NO_GDI_JOB;
  int32_t result;
  // A direct job sets the colour on a measuring dc, answering -1 without one. The answer is the
  // result of SetTextColor, the previous colour or CLR_INVALID.
  if (page.direct) {
    W3MeasuringDc dc;
    result = dc.get() ? static_cast<int32_t>(win::SetTextColor(dc.get(), static_cast<win::COLORREF>(color))) : -1;
  } else {
    result = static_cast<int32_t>(win::SetTextColor(page.dc, static_cast<win::COLORREF>(color)));
  }
  SpoolTrace("SET_TEXT_COLOR passed %d, result %d\n", color, result);
  return result;
}

void w3SetBkMode(int32_t mode) {
  if (mode != 1 && mode != 2) return;  // neither transparent nor opaque: nothing
  // The mode reaches only the current job's dc. Without one, nothing changes.
  if (win::HDC dc = w3CurrentJobDc()) win::SetBkMode(dc, mode);
}

int32_t w3PrintBitmap(const BitmapPrint* record) {
  if (int32_t job = DrawingJob(); job != 1) return job;
  W3PageState& page = w3Page();
  // The device must support BitBlt, or the bitmap is refused before its handle is checked.
  if (!(win::GetDeviceCaps(page.dc, win::RASTERCAPS) & win::RC_BITBLT)) return PW_NO_BITBLT;
  SpoolTrace("w_class_bitmap = %d\n", w_class_bitmap);
  if (!w_class_bitmap || H_type(record->bitmap) != w_class_bitmap) return PW_BAD_ARGUMENT;
  const auto* object = static_cast<const BitmapObject*>(H_lock(record->bitmap));
  TraceBitmap(object);
  // The object must hold a raw bitmap block to lock.
  if (!object || !object->hRawBmp) return PW_BAD_ARGUMENT;
  LockedDib dib(object->hRawBmp);
  if (!dib.data) return PW_BAD_ARGUMENT;
  // The whole packed picture must lie in its block before a pixel is read.
  win::DibLayout layout;
  if (!win::DescribePackedDib(std::span<const uint8_t>(dib.data, win::GlobalSize(dib.block)), &layout))
    return PW_BAD_ARGUMENT;
  // The break comes after every check, so a rejected record leaves the page as it was.
  BreakForDrawing();
  double scaleX = 1, scaleY = 1;
  uint16_t flags = record->flags;
  // Without PW_BMP_NATURAL, the picture is scaled by printer dpi over screen dpi. For example,
  // 600/96 gives 6.25, so 100 pixels become 625. If the screen dpi is unknown, the scale stays 1.
  if (!(flags & PW_BMP_NATURAL)) {
    win::HDC screen = win::GetDC(0);
    int screenX = win::GetDeviceCaps(screen, win::LOGPIXELSX), screenY = win::GetDeviceCaps(screen, win::LOGPIXELSY);
    win::ReleaseDC(0, screen);
    if (screenX > 0 && screenY > 0) {
      scaleX = static_cast<double>(win::GetDeviceCaps(page.dc, win::LOGPIXELSX)) / screenX;
      scaleY = static_cast<double>(win::GetDeviceCaps(page.dc, win::LOGPIXELSY)) / screenY;
    }
  }
  int32_t width, height;
  // Any size flag takes the record's width and height in that unit. Otherwise the scaled picture
  // size is used.
  if (flags & (PW_BMP_SIZE_PIXELS | PW_BMP_SIZE_CELLS | PW_BMP_SIZE_INCHES | PW_BMP_SIZE_CM)) {
    width = SizeIn(page.dc, record->width, flags, false);
    height = SizeIn(page.dc, record->height, flags, true);
  } else {
    width = w3Clamp(static_cast<int64_t>(layout.width * scaleX));
    height = w3Clamp(static_cast<int64_t>(layout.height * scaleY));
  }
  if (width == 0 && height == 0) return PW_BAD_ARGUMENT;
  // One zero dimension is derived from the other, keeping the picture's aspect. For example,
  // height 300 for a 200x100 picture gives width 600.
  if (width == 0) width = w3Clamp(static_cast<int64_t>(static_cast<double>(height) * layout.width / layout.height));
  if (height == 0) height = w3Clamp(static_cast<int64_t>(static_cast<double>(width) * layout.height / layout.width));
  int32_t x = 0, y = 0;
  int units = PositionUnits(flags);
  // Position bits go through ConvertShape's area check, with the stop at the position plus the
  // record's size. Failing the check answers PW_NO_BITBLT.
  if (units > 0) {
    GraphShape shape{record->column, record->row, w3Clamp(int64_t{record->column} + record->width),
                     w3Clamp(int64_t{record->row} + record->height), static_cast<int16_t>(units), 0};
    Points p{};
    if (ConvertShape(page.dc, shape, p) < 0) return PW_NO_BITBLT;
    x = p.x1;
    y = p.y1;
  } else if (record->row >= 100 && record->column >= 100) {
    y = w3Hundredths(int64_t{record->row} - 100, page.cellHeight);
    x = w3Hundredths(int64_t{record->column} - 100, page.cellWidth);
  }
  w3BeginDrawing();
  // COLORONCOLOR drops rows and columns when shrinking instead of blending them.
  win::SetStretchBltMode(page.dc, win::COLORONCOLOR);
  // The packed picture begins with its BITMAPINFO, and the bits start at layout.bitsOffset.
  const auto* info = reinterpret_cast<const win::BITMAPINFO*>(dib.data);
  // A picture that did not reach the page is not reported as printed.
  if (!win::StretchDIBits(page.dc, x, y, width, height, 0, 0, layout.width, layout.height,
                          dib.data + layout.bitsOffset, info, win::DIB_RGB_COLORS, win::SRCCOPY)) {
    w3KeepWindowsError(win::GetLastError());
    return PW_SYSTEM_CALL_FAILED;
  }
  // Output is marked only after StretchDIBits succeeds.
  w3MarkOutput();
  return 1;
}
