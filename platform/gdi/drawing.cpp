// Lines, shapes and device-independent bitmaps.
#include "platform/gdi/gdiobjects.h"  // first: glib macros

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstring>
#include <vector>

#include "platform/winerror.h"

namespace win {

namespace gdi {

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

// Pens of width 0 or 1 are one device pixel wide; dashes are sized as on a
// 96-dpi screen so that printed patterns look the same.
bool SetPen(DeviceContext& dc) {
  const PenObject* pen = dc.penObject.get();
  if (!pen || pen->style == PS_NULL) return false;
  cairo_t* cr = dc.cr;
  double width = pen->width > 1 ? pen->width : 1;
  cairo_set_line_width(cr, width);
  SetSourceColor(cr, pen->color);
  double unit = std::max(1.0, dc.geometry.dpiX / 96.0);
  std::vector<double> dashes;
  switch (pen->width > 1 ? PS_SOLID : pen->style) {
    case PS_DASH: dashes = {18, 6}; break;
    case PS_DOT: dashes = {3, 3}; break;
    case PS_DASHDOT: dashes = {9, 6, 3, 6}; break;
    case PS_DASHDOTDOT: dashes = {9, 3, 3, 3, 3, 3}; break;
    default: break;
  }
  for (double& d : dashes) d *= unit;
  cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
  cairo_set_line_cap(cr, dashes.empty() ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  return true;
}

void StrokePath(DeviceContext& dc) {
  if (SetPen(dc)) cairo_stroke_preserve(dc.cr);
}

// Hatch lines every millimetre or so, at least 8 device pixels apart.
void HatchPath(DeviceContext& dc, const BrushObject& brush) {
  cairo_t* cr = dc.cr;
  cairo_path_t* path = cairo_copy_path(cr);
  double x1, y1, x2, y2;
  cairo_fill_extents(cr, &x1, &y1, &x2, &y2);
  if (dc.bkMode == OPAQUE) {
    SetSourceColor(cr, dc.bkColor);
    cairo_fill_preserve(cr);
  }
  cairo_save(cr);
  cairo_clip(cr);
  double step = std::max(8.0, dc.geometry.dpiX / 25.0);
  double span = (x2 - x1) + (y2 - y1);
  bool horizontal = brush.hatch == HS_HORIZONTAL || brush.hatch == HS_CROSS;
  bool vertical = brush.hatch == HS_VERTICAL || brush.hatch == HS_CROSS;
  bool forward = brush.hatch == HS_FDIAGONAL || brush.hatch == HS_DIAGCROSS;
  bool backward = brush.hatch == HS_BDIAGONAL || brush.hatch == HS_DIAGCROSS;
  for (double y = y1; horizontal && y <= y2; y += step) {
    cairo_move_to(cr, x1, y);
    cairo_line_to(cr, x2, y);
  }
  for (double x = x1; vertical && x <= x2; x += step) {
    cairo_move_to(cr, x, y1);
    cairo_line_to(cr, x, y2);
  }
  for (double d = 0; (forward || backward) && d <= span; d += step) {
    if (forward) {  // top-left to bottom-right
      cairo_move_to(cr, x1 + d - (y2 - y1), y1);
      cairo_line_to(cr, x1 + d, y2);
    }
    if (backward) {  // bottom-left to top-right
      cairo_move_to(cr, x1 + d - (y2 - y1), y2);
      cairo_line_to(cr, x1 + d, y1);
    }
  }
  SetSourceColor(cr, brush.color);
  cairo_set_line_width(cr, 1);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_stroke(cr);
  cairo_restore(cr);
  cairo_new_path(cr);
  cairo_append_path(cr, path);
  cairo_path_destroy(path);
}

void FillPath(DeviceContext& dc) {
  const BrushObject* brush = dc.brushObject.get();
  if (!brush || brush->style == BS_NULL) return;
  if (brush->style == BS_HATCHED) {
    HatchPath(dc, *brush);
    return;
  }
  SetSourceColor(dc.cr, brush->color);
  cairo_fill_preserve(dc.cr);
}

// Fills and outlines the path that `build` makes in device pixels.
template <typename Build>
BOOL DrawShape(HDC hdc, Build build) {
  Guard guard(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  BeginDraw(*dc);
  build(dc->cr, *dc);
  FillPath(*dc);
  StrokePath(*dc);
  cairo_new_path(dc->cr);
  cairo_restore(dc->cr);
  return TRUE;
}

void RectanglePath(cairo_t* cr, const DeviceContext& dc, double left, double top, double right, double bottom) {
  if (dc.penObject && dc.penObject->style == PS_INSIDEFRAME && dc.penObject->width > 1) {
    double half = dc.penObject->width / 2.0;
    left += half, top += half, right -= half, bottom -= half;
  }
  cairo_rectangle(cr, left, top, right - left, bottom - top);
}

void EllipsePath(cairo_t* cr, double left, double top, double right, double bottom) {
  double w = right - left, h = bottom - top;
  if (w == 0 || h == 0) return;
  cairo_save(cr);
  cairo_translate(cr, left + w / 2, top + h / 2);
  cairo_scale(cr, w / 2, h / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
  cairo_close_path(cr);
  cairo_restore(cr);
}

void RoundRectPath(cairo_t* cr, double left, double top, double right, double bottom, double ew, double eh) {
  double rx = std::min(std::abs(ew) / 2, (right - left) / 2), ry = std::min(std::abs(eh) / 2, (bottom - top) / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    return;
  }
  auto corner = [cr, rx, ry](double cx, double cy, double from) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, from, from + std::numbers::pi / 2);
    cairo_restore(cr);
  };
  cairo_new_sub_path(cr);
  corner(right - rx, top + ry, -std::numbers::pi / 2);
  corner(right - rx, bottom - ry, 0);
  corner(left + rx, bottom - ry, std::numbers::pi / 2);
  corner(left + rx, top + ry, std::numbers::pi);
  cairo_close_path(cr);
}

// cairo makes no image wider or taller than this.
constexpr int32_t kMaxImageSide = 32767;
// The most pixel bytes of one piece of a picture: a large picture goes to the
// page in pieces, so that no side exceeds cairo's limit and neither its
// conversion here nor the page's output of it holds a second full-size copy.
constexpr uint64_t kPieceBytes = 4u << 20;

// The DIB pixels of columns [left, left + width) and rows [top, top + height)
// (counted from the picture's top) converted to cairo's premultiplied ARGB32,
// all opaque; nullptr when cairo cannot make the image. The layout was
// checked against the bits' size and the rectangle lies inside the picture.
cairo_surface_t* DibToSurface(const DibLayout& layout, const uint8_t* table, const uint8_t* bits, int32_t left,
                              int32_t top, int32_t width, int32_t height) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  cairo_surface_flush(image);
  uint8_t* out = cairo_image_surface_get_data(image);
  int outStride = cairo_image_surface_get_stride(image);
  auto paletteColor = [&](uint32_t index) -> uint32_t {
    if (index >= layout.colors) return 0xFF000000;
    const uint8_t* entry = table + uint64_t(index) * layout.colorEntrySize;
    return 0xFF000000u | uint32_t(entry[2]) << 16 | uint32_t(entry[1]) << 8 | entry[0];
  };
  auto channel = [](uint32_t value, uint32_t mask) -> uint32_t {
    if (!mask) return 0;
    int shift = __builtin_ctz(mask);
    uint32_t max = mask >> shift;
    return ((value & mask) >> shift) * 255 / max;
  };
  uint32_t masks[3] = {layout.masks[0], layout.masks[1], layout.masks[2]};
  if (layout.compression != BI_BITFIELDS) {
    if (layout.bitCount == 16) masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    else masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
  }
  for (int32_t row = 0; row < height; ++row) {
    int32_t pictureRow = top + row;
    int32_t stored = layout.topDown ? pictureRow : layout.height - 1 - pictureRow;
    const uint8_t* src = bits + uint64_t(stored) * layout.stride;
    uint32_t* dst = reinterpret_cast<uint32_t*>(out + size_t(row) * outStride);
    for (int32_t column = 0; column < width; ++column) {
      uint32_t x = uint32_t(left + column);
      uint32_t pixel;
      switch (layout.bitCount) {
        case 1: pixel = paletteColor((src[x / 8] >> (7 - x % 8)) & 1); break;
        case 4: pixel = paletteColor((src[x / 2] >> (x % 2 ? 0 : 4)) & 0xF); break;
        case 8: pixel = paletteColor(src[x]); break;
        case 24: pixel = 0xFF000000u | uint32_t(src[3 * x + 2]) << 16 | uint32_t(src[3 * x + 1]) << 8 | src[3 * x]; break;
        default: {
          uint32_t value;
          if (layout.bitCount == 16) {
            value = uint32_t(src[2 * x]) | uint32_t(src[2 * x + 1]) << 8;
          } else {
            std::memcpy(&value, src + 4 * size_t(x), 4);
          }
          pixel = 0xFF000000u | channel(value, masks[0]) << 16 | channel(value, masks[1]) << 8 | channel(value, masks[2]);
        }
      }
      dst[column] = pixel;
    }
  }
  cairo_surface_mark_dirty(image);
  return image;
}

// Draws the picture's pixels in [left, right) x [top, bottom) (rows from the
// picture's top) in the current user space, where the picture's pixel (x, y)
// lies at (x - originX, y - originY). Piece by piece; each piece but the
// last of its row and column reaches one pixel into its neighbour, which
// covers it again, so that no seam shows where pieces meet. False when a
// piece cannot be made.
bool DrawDibPieces(cairo_t* cr, const DibLayout& layout, const uint8_t* table, const uint8_t* bits, int32_t left,
                   int32_t top, int32_t right, int32_t bottom, double originX, double originY, cairo_filter_t filter) {
  int32_t width = right - left;
  // A piece and the pixel it reaches into its neighbour stay within the limit.
  constexpr int32_t kLongest = kMaxImageSide - 1;
  int32_t columns = (width + kLongest - 1) / kLongest;
  int32_t pieceWidth = (width + columns - 1) / columns;
  uint64_t rowsInBudget = std::max<uint64_t>(1, kPieceBytes / (uint64_t(pieceWidth) * 4));
  int32_t pieceHeight = int32_t(std::min<uint64_t>(rowsInBudget, kLongest));
  for (int32_t y = top; y < bottom; y += pieceHeight) {
    int32_t rows = std::min(pieceHeight, bottom - y);
    if (y + rows < bottom) ++rows;
    for (int32_t x = left; x < right; x += pieceWidth) {
      int32_t cols = std::min(pieceWidth, right - x);
      if (x + cols < right) ++cols;
      cairo_surface_t* piece = DibToSurface(layout, table, bits, x, y, cols, rows);
      if (!piece) return false;
      cairo_set_source_surface(cr, piece, x - originX, y - originY);
      cairo_pattern_set_filter(cairo_get_source(cr), filter);
      cairo_rectangle(cr, x - originX, y - originY, cols, rows);
      cairo_fill(cr);
      cairo_surface_destroy(piece);
    }
  }
  return true;
}

}  // namespace

}  // namespace gdi

using namespace gdi;

BOOL MoveToEx(HDC hdc, int x, int y, POINT* previous) {
  Guard guard(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  if (previous) *previous = dc->position;
  dc->position = {x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  Guard guard(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  BeginDraw(*dc);
  cairo_move_to(dc->cr, dc->position.x, dc->position.y);
  cairo_line_to(dc->cr, x, y);
  StrokePath(*dc);
  cairo_new_path(dc->cr);
  cairo_restore(dc->cr);
  dc->position = {x, y};
  return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  return DrawShape(hdc, [=](cairo_t* cr, const DeviceContext& dc) { RectanglePath(cr, dc, left, top, right, bottom); });
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
  return DrawShape(hdc, [=](cairo_t* cr, const DeviceContext&) {
    RoundRectPath(cr, left, top, right, bottom, ellipseWidth, ellipseHeight);
  });
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return DrawShape(hdc, [=](cairo_t* cr, const DeviceContext&) { EllipsePath(cr, left, top, right, bottom); });
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD) {
  Guard guard(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return 0;
  DibLayout layout;
  size_t infoSize = DibInfoSize(info);
  if (!bits || usage != DIB_RGB_COLORS || srcWidth <= 0 || srcHeight <= 0 || !infoSize ||
      !DescribeDib({reinterpret_cast<const uint8_t*>(info), infoSize}, &layout)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (destWidth == 0 || destHeight == 0) return srcHeight;  // nothing to cover; cairo refuses a zero scale
  const uint8_t* table = reinterpret_cast<const uint8_t*>(info) + layout.bitsOffset - layout.colors * layout.colorEntrySize;
  // ySrc of a bottom-up DIB counts from its bottom row; rows here count from
  // the top. Only the part of the source rectangle inside the picture is drawn.
  int64_t top = layout.topDown ? ySrc : int64_t(layout.height) - ySrc - srcHeight;
  int32_t left = int32_t(std::clamp<int64_t>(xSrc, 0, layout.width));
  int32_t right = int32_t(std::clamp<int64_t>(int64_t(xSrc) + srcWidth, 0, layout.width));
  int32_t first = int32_t(std::clamp<int64_t>(top, 0, layout.height));
  int32_t last = int32_t(std::clamp<int64_t>(top + srcHeight, 0, layout.height));
  if (left >= right || first >= last) return srcHeight;
  BeginDraw(*dc);
  cairo_translate(dc->cr, xDest, yDest);
  cairo_scale(dc->cr, double(destWidth) / srcWidth, double(destHeight) / srcHeight);
  bool drawn = DrawDibPieces(dc->cr, layout, table, static_cast<const uint8_t*>(bits), left, first, right, last,
                             xSrc, double(top), dc->stretchMode == HALFTONE ? CAIRO_FILTER_GOOD : CAIRO_FILTER_FAST);
  cairo_restore(dc->cr);
  if (!drawn || cairo_status(dc->cr) != CAIRO_STATUS_SUCCESS) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  return srcHeight;
}

}  // namespace win
