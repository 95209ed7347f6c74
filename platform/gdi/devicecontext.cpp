// Device contexts: creation from a printer page or the screen, geometry and
// GetDeviceCaps, text and background attributes.
#include "platform/gdi/gdiobjects.h"  // first: glib macros

#include <cairo-pdf.h>

#include <cmath>
#include <utility>

#include "platform/gdi/directpdf.h"
#include "platform/winerror.h"

namespace win {

namespace gdi {

namespace {

// Used for a page whose resolution is 0: dpiY falls back to dpiX first, then to this.
constexpr int32_t kDefaultPrinterDpi = 600;

// Screen DC figures until SetScreenDpi changes them.
struct ScreenSettings {
  int dpi = 96;
  int width = 1920;
  int height = 1080;
};

ScreenSettings& Screen() {
  static ScreenSettings settings;
  return settings;
}

// Allocated once and never deleted, so it is not destroyed along with other statics at exit.
PrinterPageResolver& Resolver() {
  static PrinterPageResolver* resolver = new PrinterPageResolver;
  return *resolver;
}

// Rounds to the nearest pixel: 21000 (210 mm) at 600 dpi is 4960.6, so 4961.
int32_t ToPixels(int32_t hundredthsOfMm, int32_t dpi) {
  return static_cast<int32_t>(std::lround(double(hundredthsOfMm) * dpi / 2540.0));
}

}  // namespace

HandleTable<DeviceContext>& DeviceContexts() {
  static HandleTable<DeviceContext>* table = new HandleTable<DeviceContext>(0x40000000);
  return *table;
}

// A miss sets ERROR_INVALID_HANDLE, so callers can just return their failure value.
std::shared_ptr<DeviceContext> FindDc(HDC hdc) {
  auto dc = DeviceContexts().Find(hdc);
  if (!dc) SetLastError(ERROR_INVALID_HANDLE);
  return dc;
}

DeviceContext::~DeviceContext() {
  // Order matters: direct PDF state goes first, the context before its surface, and the file is
  // closed only after destroying the surface has finished writing the PDF into it.
  directPdf.reset();
  if (cr) cairo_destroy(cr);
  if (surface) cairo_surface_destroy(surface);  // finishes a PDF into pdfFile
  if (pdfFile) std::fclose(pdfFile);
}

// Replaces any current surface, so a DC leaving a document draws into one pixel and is no longer
// marked PDF.
void UseScratchSurface(DeviceContext& dc) {
  if (dc.cr) cairo_destroy(dc.cr);
  if (dc.surface) cairo_surface_destroy(dc.surface);
  // Nothing drawn outside a document is kept: a one-pixel image takes it.
  dc.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  dc.cr = cairo_create(dc.surface);
  dc.pdf = false;
}

namespace {

// Device pixels to points, on the page and on the scratch image alike: cairo
// sets a font at its size in this space, and a size FreeType refuses on the
// scratch image would break the face for the pages too (fonts.cpp holds
// every font within FreeType's range in points).
void ApplyDeviceTransform(DeviceContext& dc) {
  cairo_identity_matrix(dc.cr);
  // At 600 dpi the scale is 0.12, so one device pixel is 0.12 points.
  cairo_scale(dc.cr, 72.0 / dc.geometry.dpiX, 72.0 / dc.geometry.dpiY);
  // Only the PDF page is the whole sheet, so only there drawing is shifted by the printable area's
  // offset in device pixels.
  if (dc.pdf) cairo_translate(dc.cr, dc.geometry.offsetX, dc.geometry.offsetY);
}

}  // namespace

void BeginDraw(DeviceContext& dc) {
  if (dc.directPdf) LeaveDirectPdf(dc);
  // Direct PDF output is left first so cairo drawing does not interleave with it; the state saved
  // here holds the transform for this drawing only.
  cairo_save(dc.cr);
  ApplyDeviceTransform(dc);
}

void PushClip(DeviceContext& dc, const RECT& rect) {
  if (dc.directPdf) LeaveDirectPdf(dc);
  cairo_save(dc.cr);
  ApplyDeviceTransform(dc);
  // The rectangle is in device pixels, as the transform just applied expects; right and bottom are
  // exclusive.
  cairo_rectangle(dc.cr, rect.left, rect.top, double(rect.right) - rect.left, double(rect.bottom) - rect.top);
  cairo_clip(dc.cr);
}

void SetSourceColor(cairo_t* cr, COLORREF color) {
  cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0, GetBValue(color) / 255.0);
}

namespace {

// The surface and stock objects are set before the handle is published, so no other thread can
// find a DC without them.
HDC AddDc(std::shared_ptr<DeviceContext> dc) {
  UseScratchSurface(*dc);
  SelectStockDefaults(*dc);
  HDC id = DeviceContexts().Add(std::move(dc));
  if (!id) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return id;
}

HDC MakeScreenDc() {
  auto dc = std::make_shared<DeviceContext>();
  dc->kind = DcKind::Screen;
  const ScreenSettings& screen = Screen();
  PageGeometry& g = dc->geometry;
  g.dpiX = g.dpiY = screen.dpi;
  g.physicalWidth = g.horzRes = screen.width;
  g.physicalHeight = g.vertRes = screen.height;
  // Physical size in millimetres from the pixels: 1920 at 96 dpi gives 508.
  g.horzSizeMm = static_cast<int32_t>(std::lround(screen.width * 25.4 / screen.dpi));
  g.vertSizeMm = static_cast<int32_t>(std::lround(screen.height * 25.4 / screen.dpi));
  return AddDc(std::move(dc));
}

// Asks the spooler layer for a printer's page, without the GDI lock: the
// resolver talks to CUPS.
bool ResolvePage(std::u16string_view device, const DEVMODEW* settings, PrinterPage& page) {
  // The resolver is copied under the lock and called after it is released, so a slow CUPS query
  // never blocks other GDI calls.
  PrinterPageResolver resolver;
  {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    resolver = Resolver();
  }
  // Cleared first, so a resolver that fails without setting an error, or an empty resolver, yields
  // ERROR_INVALID_PRINTER_NAME.
  SetLastError(ERROR_SUCCESS);
  if (resolver && resolver(device, settings, page)) return true;
  if (GetLastError() == ERROR_SUCCESS) SetLastError(ERROR_INVALID_PRINTER_NAME);
  return false;
}

bool IsDisplayDriver(LPCWSTR driver) {
  if (!driver) return false;
  std::u16string name;
  // Only ASCII letters are upper-cased, so "display" and "Display" both match.
  for (; *driver; ++driver) name += (*driver >= u'a' && *driver <= u'z') ? char16_t(*driver - 32) : *driver;
  return name == u"DISPLAY";
}

HDC CreateFromDriver(LPCWSTR driver, LPCWSTR device, const DEVMODEW* settings, bool informationOnly) {
  // A display driver gives a screen DC whatever device and settings are passed.
  if (IsDisplayDriver(driver)) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return MakeScreenDc();
  }
  if (!device || !*device) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  PrinterPage page;
  std::u16string name(device);
  if (!ResolvePage(name, settings, page)) return 0;
  HDC hdc = CreatePrinterDC(name, page, informationOnly);
  if (hdc && settings) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(settings);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // The DC is looked up again, since it may have been deleted since creation; the caller's
    // settings are kept byte for byte, at the length DevModeBytes gives.
    if (auto dc = FindDc(hdc)) dc->settings.assign(bytes, bytes + DevModeBytes(settings));
  }
  return hdc;
}

}  // namespace

}  // namespace gdi

using namespace gdi;

PageGeometry ComputePageGeometry(const PrinterPage& page) {
  PageGeometry g;
  g.dpiX = page.dpiX > 0 ? page.dpiX : gdi::kDefaultPrinterDpi;
  g.dpiY = page.dpiY > 0 ? page.dpiY : (page.dpiX > 0 ? page.dpiX : gdi::kDefaultPrinterDpi);
  int32_t width = page.paperWidth, length = page.paperLength;
  int32_t left = page.marginLeft, top = page.marginTop, right = page.marginRight, bottom = page.marginBottom;
  // Landscape turns the sheet: width and length swap, and each margin moves one side on, with left
  // from top, top from right, right from bottom, bottom from left.
  if (page.orientation == PageOrientation::Landscape) {
    std::swap(width, length);
    int32_t oldLeft = left;
    left = top;
    top = right;
    right = bottom;
    bottom = oldLeft;
  }
  g.physicalWidth = ToPixels(width, g.dpiX);
  g.physicalHeight = ToPixels(length, g.dpiY);
  g.offsetX = ToPixels(left, g.dpiX);
  g.offsetY = ToPixels(top, g.dpiY);
  // Example: A4 (21000 x 29700) at 600 dpi with 500 on each side gives a physical width of 4961,
  // an offset of 118, and a printable width of 4961 - 118 - 118 = 4725.
  g.horzRes = g.physicalWidth - g.offsetX - ToPixels(right, g.dpiX);
  g.vertRes = g.physicalHeight - g.offsetY - ToPixels(bottom, g.dpiY);
  g.horzSizeMm = static_cast<int32_t>(std::lround(g.horzRes * 25.4 / g.dpiX));
  g.vertSizeMm = static_cast<int32_t>(std::lround(g.vertRes * 25.4 / g.dpiY));
  return g;
}

void SetPrinterPageResolver(PrinterPageResolver resolver) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  Resolver() = std::move(resolver);
}

HDC CreatePrinterDC(std::u16string_view device, const PrinterPage& page, bool informationOnly) {
  // Zero resolutions pass here and take the default in ComputePageGeometry; only negatives are
  // refused.
  if (page.paperWidth <= 0 || page.paperLength <= 0 || page.marginLeft < 0 || page.marginTop < 0 ||
      page.marginRight < 0 || page.marginBottom < 0 || page.dpiX < 0 || page.dpiY < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  PageGeometry geometry = ComputePageGeometry(page);
  // Margins that consume the whole sheet leave no printable area and are refused.
  if (geometry.horzRes <= 0 || geometry.vertRes <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> guard(Lock());
  auto dc = std::make_shared<DeviceContext>();
  dc->kind = informationOnly ? DcKind::Information : DcKind::Printer;
  dc->device = device;
  dc->page = page;
  dc->geometry = geometry;
  return AddDc(std::move(dc));
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const DEVMODEW* settings) {
  return CreateFromDriver(driver, device, settings, false);
}

HDC CreateICW(LPCWSTR driver, LPCWSTR device, LPCWSTR, const DEVMODEW* settings) {
  return CreateFromDriver(driver, device, settings, true);
}

BOOL DeleteDC(HDC hdc) {
  auto dc = FindDc(hdc);
  if (!dc) return FALSE;
  bool documentOpen;
  {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Read under the lock; AbortDoc then runs without it, and the lock is taken again for the
    // removal.
    documentOpen = dc->docStarted;
  }
  if (documentOpen) AbortDoc(hdc);  // tells the sink, outside the lock
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // Another thread may have removed the DC while the lock was released.
  if (!DeviceContexts().Remove(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

HDC ResetDCW(HDC hdc, const DEVMODEW* settings) {
  std::u16string device;
  PrinterPage page;
  {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = FindDc(hdc);
    if (!dc) return 0;
    // Screen DCs have no page to reset and are returned unchanged.
    if (dc->kind == DcKind::Screen) return hdc;
    if (dc->pageStarted) {  // only between pages
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    device = dc->device;
    page = dc->page;
  }
  // Resolution starts from the DC's current page, outside the lock; the DC is then looked up again
  // in case it was deleted meanwhile.
  if (!ResolvePage(device, settings, page)) return 0;
  std::lock_guard<std::recursive_mutex> guard(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return 0;
  dc->page = page;
  dc->geometry = ComputePageGeometry(page);
  // Null settings keep the bytes stored earlier.
  if (settings) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(settings);
    dc->settings.assign(bytes, bytes + DevModeBytes(settings));
  }
  return hdc;
}

HDC GetDC(HWND) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // The window is ignored; each call makes a new screen DC, which ReleaseDC removes.
  return MakeScreenDc();
}

int ReleaseDC(HWND, HDC hdc) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  auto dc = FindDc(hdc);
  // Only screen DCs are released here; a printer DC is left alone and 0 returned.
  if (!dc || dc->kind != DcKind::Screen) return 0;
  DeviceContexts().Remove(hdc);
  return 1;
}

void SetScreenDpi(int dpi, int widthPixels, int heightPixels) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // A value of 0 or less keeps the current one; DCs made earlier keep the geometry they copied.
  if (dpi > 0) Screen().dpi = dpi;
  if (widthPixels > 0) Screen().width = widthPixels;
  if (heightPixels > 0) Screen().height = heightPixels;
}

int GetDeviceCaps(HDC hdc, int index) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return 0;
  const PageGeometry& g = dc->geometry;
  bool screen = dc->kind == DcKind::Screen;
  switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return screen ? DT_RASDISPLAY : DT_RASPRINTER;
    case HORZSIZE: return g.horzSizeMm;
    case VERTSIZE: return g.vertSizeMm;
    case HORZRES: return g.horzRes;
    case VERTRES: return g.vertRes;
    case BITSPIXEL: return screen ? 32 : 24;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    // -1 stands for more than a palette holds, as with a true-colour device.
    case NUMCOLORS: return -1;
    case RASTERCAPS: return RC_BITBLT | RC_SCALING | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case ASPECTX: return g.dpiX;
    case ASPECTY: return g.dpiY;
    // The diagonal: 600 by 600 dpi gives 849.
    case ASPECTXY: return static_cast<int>(std::lround(std::hypot(g.dpiX, g.dpiY)));
    case LOGPIXELSX: return g.dpiX;
    case LOGPIXELSY: return g.dpiY;
    // A screen DC reports no physical page or offset.
    case PHYSICALWIDTH: return screen ? 0 : g.physicalWidth;
    case PHYSICALHEIGHT: return screen ? 0 : g.physicalHeight;
    case PHYSICALOFFSETX: return screen ? 0 : g.offsetX;
    case PHYSICALOFFSETY: return screen ? 0 : g.offsetY;
    default: return 0;
  }
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  // Only the 24 colour bits are stored; the previous colour is returned.
  return WithDc(hdc, CLR_INVALID, [&](DeviceContext& dc) { return std::exchange(dc.textColor, color & 0xFFFFFF); });
}

namespace {

// Sets a mode whose valid values are [low, high]; the previous one, or 0.
int SetMode(HDC hdc, int DeviceContext::*field, int mode, int low, int high) {
  return WithDc(hdc, 0, [&](DeviceContext& dc) {
    // An out-of-range mode leaves the field unchanged and returns 0 with ERROR_INVALID_PARAMETER.
    if (mode < low || mode > high) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return std::exchange(dc.*field, mode);
  });
}

}  // namespace

int SetBkMode(HDC hdc, int mode) { return SetMode(hdc, &DeviceContext::bkMode, mode, TRANSPARENT, OPAQUE); }

int SetStretchBltMode(HDC hdc, int mode) {
  return SetMode(hdc, &DeviceContext::stretchMode, mode, BLACKONWHITE, HALFTONE);
}

// The number of live DCs of every kind.
size_t DeviceContextCount() { return DeviceContexts().Size(); }

}  // namespace win
