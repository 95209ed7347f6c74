// Inside the GDI layer: the objects behind the handles, the two handle
// tables and the process-wide lock around cairo and pango.
#pragma once

// Our headers first: glib defines TRUE and FALSE as macros.
#include "platform/gdi/gdi.h"
#include "platform/handletable.h"

#include <cairo.h>
#include <pango/pango.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace win::gdi {

// cairo and pango objects are shared between DCs (font map, font caches);
// every public call that touches them holds this lock.
std::recursive_mutex& Lock();

struct GdiObject {
  explicit GdiObject(DWORD type) : type(type) {}
  virtual ~GdiObject() = default;
  DWORD type;
  bool stock = false;
};

struct PenObject : GdiObject {
  PenObject() : GdiObject(OBJ_PEN) {}
  int style = PS_SOLID;
  int width = 0;
  COLORREF color = 0;
};

struct BrushObject : GdiObject {
  BrushObject() : GdiObject(OBJ_BRUSH) {}
  UINT style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
};

// The shaped glyphs of plain ASCII text in one font (see textrun.cpp).
struct AsciiGlyphs;
struct AsciiGlyphsFree {
  void operator()(AsciiGlyphs* glyphs) const;
};

// A font realised for one size in device pixels.
struct RealizedFont {
  PangoFontDescription* description = nullptr;  // owned
  double emPixels = 0;  // pixels per em
  double xScale = 1;    // horizontal pixels per shaped pixel: the device's aspect or lfWidth's stretch
  TEXTMETRICW metrics{};
  std::u16string face;  // GetTextFaceW
  // Made by the first line of plain ASCII text in the font; under the GDI lock.
  mutable std::unique_ptr<AsciiGlyphs, AsciiGlyphsFree> asciiGlyphs;
  ~RealizedFont();
};

struct FontObject : GdiObject {
  FontObject() : GdiObject(OBJ_FONT) {}
  LOGFONTW logFont{};
  // Realisations by the DC's horizontal and vertical resolutions.
  std::map<std::pair<int, int>, std::shared_ptr<RealizedFont>> realized;
};

HandleTable<GdiObject>& Objects();

template <typename T>
std::shared_ptr<T> FindObject(HGDIOBJ handle, DWORD type) {
  auto object = Objects().Find(handle);
  if (!object || object->type != type) return nullptr;
  return std::static_pointer_cast<T>(object);
}

enum class DcKind { Screen, Printer, Information };

struct DirectPdf;  // directpdf.h
struct DirectPdfDeleter {
  void operator()(DirectPdf* document) const;
};

struct DeviceContext {
  DcKind kind = DcKind::Screen;
  std::u16string device;
  PrinterPage page;
  PageGeometry geometry;
  std::vector<uint8_t> settings;  // the DEVMODEW bytes it was made with

  // Drawing target: a one-pixel scratch image (measuring needs no surface;
  // drawing outside a document is not kept) until a document starts, then
  // the document's PDF surface (origin moved to the printable area). Both
  // are drawn in points.
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  bool pdf = false;

  // Selected objects and attributes.
  HGDIOBJ pen = 0, brush = 0, font = 0;
  std::shared_ptr<PenObject> penObject;
  std::shared_ptr<BrushObject> brushObject;
  std::shared_ptr<FontObject> fontObject;
  COLORREF textColor = 0;
  COLORREF bkColor = RGB(255, 255, 255);
  int bkMode = OPAQUE;
  UINT textAlign = TA_LEFT | TA_TOP;
  int stretchMode = BLACKONWHITE;
  POINT position{0, 0};

  // Print job.
  bool docStarted = false;
  bool pageStarted = false;
  int32_t jobId = 0;
  bool spooled = false;   // through the sink (else printed to a file)
  std::string pdfPath;
  FILE* pdfFile = nullptr;  // the document's PDF is written here
  std::string pdfTitle;     // the document's name
  std::unique_ptr<DirectPdf, DirectPdfDeleter> directPdf;  // while our own writer writes the document
  bool pdfFailed = false;   // a write failed or a part was lost: the document fails at its end
  ABORTPROC abortProc = nullptr;

  ~DeviceContext();
};

HandleTable<DeviceContext>& DeviceContexts();
void SelectStockDefaults(DeviceContext& dc);
std::shared_ptr<DeviceContext> FindDc(HDC hdc);  // sets ERROR_INVALID_HANDLE when unknown

// Runs use(dc) under the GDI lock, or answers `failure` for an unknown DC.
template <typename T, typename Use>
T WithDc(HDC hdc, T failure, Use use) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  auto dc = FindDc(hdc);
  return dc ? use(*dc) : failure;
}

// Replaces the drawing target by the scratch image.
void UseScratchSurface(DeviceContext& dc);
// Starts drawing in device pixels: saves the cairo state and sets the
// transform; pair with cairo_restore.
void BeginDraw(DeviceContext& dc);
// Clips later drawing to a rectangle in device pixels until cairo_restore.
void PushClip(DeviceContext& dc, const RECT& rect);

void SetSourceColor(cairo_t* cr, COLORREF color);

// Fonts (fonts.cpp). Text is shaped in device pixels of the vertical
// resolution, unhinted; the measuring context rounds glyph positions to
// whole pixels, the other leaves them unrounded.
PangoContext* MeasureContext();
PangoContext* UnroundedContext();
std::shared_ptr<RealizedFont> Realize(FontObject& font, int dpiX, int dpiY);
// The font in effect on the DC (the selected font, or the default one).
std::shared_ptr<RealizedFont> CurrentFont(DeviceContext& dc);
// Whether cairo can draw in a pango font. cairo keeps a face that once
// failed to be set at a size in error for good, and draws nothing in it,
// whatever the size, in any font sharing its file.
bool FontDrawable(PangoFont* font);
// Drops every pango font, so that the next ones come with new faces, and
// starts a new generation: what holds pango fonts of an older one (text
// runs, a font's ASCII glyphs) is made again.
void RenewFonts();
uint64_t FontGeneration();

}  // namespace win::gdi
