// Screen and window pictures through xcb: each request's error comes back
// with its reply, so a window that goes away meanwhile fails one call
// instead of reaching a process-wide Xlib error handler.
#include "platform/desktop/capture.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace win {

namespace {

// Owns an xcb reply; xcb allocates replies with malloc, so std::free releases them. A null reply
// stays an empty Reply, which each caller tests before use.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> Take(T* reply) {
  return Reply<T>(reply, &std::free);
}

class XConnection {
 public:
  // Connects to the display named by the environment. xcb_connect stores the preferred screen
  // number in number. If the connection fails or that screen is not among the roots, _screen stays
  // null and Ok() is false.
  XConnection() {
    int number = 0;
    _c = xcb_connect(nullptr, &number);
    if (xcb_connection_has_error(_c)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(_c));
    // Counts number down while walking the roots. With number 1, the first root is skipped and the
    // second is taken.
    for (; it.rem; --number, xcb_screen_next(&it)) {
      if (number == 0) {
        _screen = it.data;
        break;
      }
    }
  }
  ~XConnection() { xcb_disconnect(_c); }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  // Tests the screen rather than the connection alone, because every caller dereferences Screen()
  // once Ok() passes.
  bool Ok() const { return _screen != nullptr; }
  xcb_connection_t* Get() const { return _c; }
  xcb_screen_t* Screen() const { return _screen; }

 private:
  xcb_connection_t* _c = nullptr;
  xcb_screen_t* _screen = nullptr;
};

// The primary output's rectangle on the root window, else the whole root.
RECT ScreenRect(const XConnection& x) {
  RECT whole{0, 0, x.Screen()->width_in_pixels, x.Screen()->height_in_pixels};
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(x.Get(), &xcb_randr_id);
  if (!randr || !randr->present) return whole;
  auto version = Take(xcb_randr_query_version_reply(x.Get(), xcb_randr_query_version(x.Get(), 1, 3), nullptr));
  // The server answers with the version it supports. Getting the primary output needs RandR 1.3,
  // so anything older falls back to the whole root.
  if (!version || (version->major_version == 1 && version->minor_version < 3)) return whole;
  auto primary = Take(
      xcb_randr_get_output_primary_reply(x.Get(), xcb_randr_get_output_primary(x.Get(), x.Screen()->root), nullptr));
  // Falls back when no primary output is set, when the output is off (no CRTC) or when the CRTC
  // has no size.
  if (!primary || primary->output == XCB_NONE) return whole;
  auto output = Take(xcb_randr_get_output_info_reply(
      x.Get(), xcb_randr_get_output_info(x.Get(), primary->output, XCB_CURRENT_TIME), nullptr));
  if (!output || output->crtc == XCB_NONE) return whole;
  auto crtc = Take(
      xcb_randr_get_crtc_info_reply(x.Get(), xcb_randr_get_crtc_info(x.Get(), output->crtc, XCB_CURRENT_TIME), nullptr));
  if (!crtc || crtc->width == 0 || crtc->height == 0) return whole;
  // Right and bottom are exclusive. A CRTC at x 1920 with width 1280 gives left 1920 and right
  // 3200.
  return RECT{crtc->x, crtc->y, crtc->x + crtc->width, crtc->y + crtc->height};
}

const xcb_visualtype_t* FindVisual(const XConnection& x, xcb_visualid_t id) {
  for (auto d = xcb_screen_allowed_depths_iterator(x.Screen()); d.rem; xcb_depth_next(&d))
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
      if (v.data->visual_id == id) return v.data;
  return nullptr;
}

const xcb_format_t* FindFormat(const XConnection& x, uint8_t depth) {
  const xcb_setup_t* setup = xcb_get_setup(x.Get());
  const xcb_format_t* formats = xcb_setup_pixmap_formats(setup);
  for (int i = 0; i < xcb_setup_pixmap_formats_length(setup); ++i)
    if (formats[i].depth == depth) return &formats[i];
  return nullptr;
}

// One colour channel of a pixel, scaled to 8 bits.
uint32_t Channel(uint32_t pixel, uint32_t mask) {
  if (!mask) return 0;
  int shift = __builtin_ctz(mask);
  uint32_t max = mask >> shift;
  return (((pixel & mask) >> shift) * 255 + max / 2) / max;
}

// Reads w x h pixels of a drawable at (sx, sy) into the image at (dx, dy).
bool ReadPixels(const XConnection& x, xcb_drawable_t drawable, xcb_visualid_t visualHint, int sx, int sy, int w, int h,
                CapturedImage* image, int dx, int dy) {
  // An empty area reads nothing and succeeds, leaving the image's zeros in place.
  if (w <= 0 || h <= 0) return true;
  xcb_get_image_cookie_t cookie =
      xcb_get_image(x.Get(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, int16_t(sx), int16_t(sy), uint16_t(w), uint16_t(h), ~0u);
  xcb_generic_error_t* error = nullptr;
  // The request's error comes back here instead of going to a handler. It is freed at once, and
  // failure is seen only as a null reply.
  auto reply = Take(xcb_get_image_reply(x.Get(), cookie, &error));
  std::free(error);
  if (!reply) return false;
  // Uses the caller's visual when the reply names none.
  const xcb_visualtype_t* visual = FindVisual(x, reply->visual ? reply->visual : visualHint);
  const xcb_format_t* format = FindFormat(x, reply->depth);
  // Only TrueColor is accepted, because its masks are applied directly to the pixel value.
  if (!visual || !format || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR) return false;
  int bpp = format->bits_per_pixel;
  if (bpp != 16 && bpp != 24 && bpp != 32) return false;
  // Rounds each row's bits up to the scanline pad. With w 3, bpp 24 and pad 32, 72 bits become 96
  // bits, a stride of 12 bytes.
  size_t stride = ((size_t(w) * bpp + format->scanline_pad - 1) / format->scanline_pad) * format->scanline_pad / 8;
  const uint8_t* data = xcb_get_image_data(reply.get());
  if (size_t(xcb_get_image_data_length(reply.get())) < stride * size_t(h)) return false;
  bool bigEndian = xcb_get_setup(x.Get())->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  int bytes = bpp / 8;
  for (int row = 0; row < h; ++row) {
    const uint8_t* p = data + size_t(row) * stride;
    // The caller must ensure the area at (dx, dy) of size w x h fits inside image.
    uint32_t* out = image->pixels.data() + size_t(dy + row) * image->width + dx;
    for (int col = 0; col < w; ++col, p += bytes) {
      uint32_t pixel = 0;
      // Assembles the pixel from the bytes in the server's image byte order, so bytes[0] is the
      // most significant byte only for MSB-first order.
      for (int b = 0; b < bytes; ++b) pixel |= uint32_t(p[bigEndian ? b : bytes - 1 - b]) << (8 * (bytes - 1 - b));
      out[col] = Channel(pixel, visual->red_mask) << 16 | Channel(pixel, visual->green_mask) << 8 |
                 Channel(pixel, visual->blue_mask);
    }
  }
  return true;
}

}  // namespace

CapturedImage CapturedImage::Crop(int left, int top, int w, int h) const {
  CapturedImage part;
  // Clips the requested area to the image. Sums are taken in 64 bits so left + w cannot overflow.
  // A width of 100 with Crop(-10, 0, 50, 20) gives a 40-pixel-wide part.
  int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
  int64_t x1 = std::min<int64_t>(int64_t(left) + w, width), y1 = std::min<int64_t>(int64_t(top) + h, height);
  if (x1 <= x0 || y1 <= y0) return part;
  part.width = int(x1 - x0);
  part.height = int(y1 - y0);
  part.pixels.resize(size_t(part.width) * part.height);
  for (int row = 0; row < part.height; ++row)
    std::copy_n(pixels.begin() + (y0 + row) * width + x0, part.width, part.pixels.begin() + size_t(row) * part.width);
  return part;
}

// Each call opens its own connection and reports the primary output's size, or the root's.
bool GetScreenSize(int* width, int* height) {
  XConnection x;
  if (!x.Ok()) return false;
  RECT r = ScreenRect(x);
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return true;
}

bool CaptureScreen(CapturedImage* image) {
  XConnection x;
  if (!x.Ok()) return false;
  RECT r = ScreenRect(x);
  // Pixels go into a separate image, so *image changes only on success.
  CapturedImage shot;
  shot.width = r.right - r.left;
  shot.height = r.bottom - r.top;
  shot.pixels.assign(size_t(shot.width) * shot.height, 0);
  if (!ReadPixels(x, x.Screen()->root, x.Screen()->root_visual, r.left, r.top, shot.width, shot.height, &shot, 0, 0))
    return false;
  *image = std::move(shot);
  return true;
}

bool GetWindowScreenRect(HWND window, RECT* rect) {
  if (!window) return false;
  XConnection x;
  if (!x.Ok()) return false;
  // The geometry gives the window's size, and translating its origin onto the root gives its
  // screen position.
  auto geometry = Take(xcb_get_geometry_reply(x.Get(), xcb_get_geometry(x.Get(), window), nullptr));
  if (!geometry) return false;
  auto origin = Take(xcb_translate_coordinates_reply(
      x.Get(), xcb_translate_coordinates(x.Get(), window, x.Screen()->root, 0, 0), nullptr));
  if (!origin) return false;
  *rect = RECT{origin->dst_x, origin->dst_y, origin->dst_x + geometry->width, origin->dst_y + geometry->height};
  return true;
}

bool CaptureWindow(HWND window, const RECT& rect, CapturedImage* image) {
  RECT where{};
  if (!GetWindowScreenRect(window, &where)) return false;
  XConnection x;
  if (!x.Ok()) return false;
  CapturedImage shot;
  // The output has the size of rect, which is in screen coordinates; a reversed rect gives an
  // empty image.
  shot.width = std::max<LONG>(rect.right - rect.left, 0);
  shot.height = std::max<LONG>(rect.bottom - rect.top, 0);
  shot.pixels.assign(size_t(shot.width) * shot.height, 0);
  // Only what lies on the root window and inside the window can be read.
  LONG left = std::max({rect.left, where.left, LONG(0)});
  LONG top = std::max({rect.top, where.top, LONG(0)});
  LONG right = std::min({rect.right, where.right, LONG(x.Screen()->width_in_pixels)});
  LONG bottom = std::min({rect.bottom, where.bottom, LONG(x.Screen()->height_in_pixels)});
  // Reads relative to the window and writes relative to rect. With rect (0,0,200,100) and the
  // window at (50,20,150,120), 100 x 80 pixels are read from the window's (0,0) into the image at
  // (50,20); the rest stays black.
  if (!ReadPixels(x, window, x.Screen()->root_visual, left - where.left, top - where.top, right - left, bottom - top,
                  &shot, left - rect.left, top - rect.top))
    return false;
  *image = std::move(shot);
  return true;
}

}  // namespace win
