// Pens, brushes and fonts in the one GDI object table; stock objects;
// selecting and deleting.
#include <cstring>

#include "platform/gdi/gdiobjects.h"
#include "platform/winerror.h"

namespace win {

namespace gdi {

// Recursive, so a thread already holding it can call another function that locks it again.
std::recursive_mutex& Lock() {
  static std::recursive_mutex* lock = new std::recursive_mutex;
  return *lock;
}

HandleTable<GdiObject>& Objects() {
  static HandleTable<GdiObject>* table = new HandleTable<GdiObject>(0x00010000);
  return *table;
}

namespace {

// Stock indices run from 0 to DEFAULT_GUI_FONT; an index not filled below keeps the id 0.
constexpr int kStockCount = DEFAULT_GUI_FONT + 1;

std::shared_ptr<PenObject> MakePen(int style, int width, COLORREF color) {
  auto pen = std::make_shared<PenObject>();
  pen->style = style;
  pen->width = width;
  pen->color = color;
  return pen;
}

std::shared_ptr<BrushObject> MakeBrush(UINT style, COLORREF color, int hatch = 0) {
  auto brush = std::make_shared<BrushObject>();
  brush->style = style;
  brush->color = color;
  brush->hatch = hatch;
  return brush;
}

std::shared_ptr<FontObject> MakeFont(const char16_t* face, BYTE pitchAndFamily, LONG weight) {
  auto font = std::make_shared<FontObject>();
  font->logFont.lfWeight = weight;
  font->logFont.lfPitchAndFamily = pitchAndFamily;
  // Copies the characters of face without its terminating zero.
  std::char_traits<char16_t>::copy(font->logFont.lfFaceName, face, std::char_traits<char16_t>::length(face));
  return font;
}

// Ids of the stock objects by GetStockObject index (0: none).
struct StockObjects {
  HGDIOBJ ids[kStockCount] = {};
  size_t count = 0;
  StockObjects() {
    auto add = [this](int index, std::shared_ptr<GdiObject> object) {
      // The stock mark makes DeleteObject leave the object in the table, and count lets
      // GdiObjectCount leave stock objects out.
      object->stock = true;
      ids[index] = Objects().Add(std::move(object));
      ++count;
    };
    add(WHITE_BRUSH, MakeBrush(BS_SOLID, RGB(255, 255, 255)));
    add(LTGRAY_BRUSH, MakeBrush(BS_SOLID, RGB(192, 192, 192)));
    add(GRAY_BRUSH, MakeBrush(BS_SOLID, RGB(128, 128, 128)));
    add(DKGRAY_BRUSH, MakeBrush(BS_SOLID, RGB(64, 64, 64)));
    add(BLACK_BRUSH, MakeBrush(BS_SOLID, RGB(0, 0, 0)));
    add(NULL_BRUSH, MakeBrush(BS_NULL, 0));
    add(WHITE_PEN, MakePen(PS_SOLID, 0, RGB(255, 255, 255)));
    add(BLACK_PEN, MakePen(PS_SOLID, 0, 0));
    add(NULL_PEN, MakePen(PS_NULL, 0, 0));
    // Several stock fonts share one description, but each gets its own object and id.
    add(OEM_FIXED_FONT, MakeFont(u"Courier New", FIXED_PITCH | FF_MODERN, FW_NORMAL));
    add(ANSI_FIXED_FONT, MakeFont(u"Courier New", FIXED_PITCH | FF_MODERN, FW_NORMAL));
    add(ANSI_VAR_FONT, MakeFont(u"Arial", VARIABLE_PITCH | FF_SWISS, FW_NORMAL));
    add(SYSTEM_FONT, MakeFont(u"Arial", VARIABLE_PITCH | FF_SWISS, FW_BOLD));
    add(DEVICE_DEFAULT_FONT, MakeFont(u"Courier New", FIXED_PITCH | FF_MODERN, FW_NORMAL));
    add(SYSTEM_FIXED_FONT, MakeFont(u"Courier New", FIXED_PITCH | FF_MODERN, FW_NORMAL));
    add(DEFAULT_GUI_FONT, MakeFont(u"Arial", VARIABLE_PITCH | FF_SWISS, FW_NORMAL));
  }
};

const StockObjects& Stock() {
  static StockObjects* stock = new StockObjects;
  return *stock;
}

HGDIOBJ AddObject(std::shared_ptr<GdiObject> object) {
  // Building the stock set first gives the stock objects the table's first ids, ahead of anything
  // a caller creates.
  Stock();  // stock objects take the first ids
  HGDIOBJ id = Objects().Add(std::move(object));
  if (!id) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return id;
}

}  // namespace

}  // namespace gdi

using namespace gdi;

HGDIOBJ GetStockObject(int index) {
  // An index out of range answers 0 without setting an error; an in-range index with no stock
  // object also gives 0.
  if (index < 0 || index >= kStockCount) return 0;
  return Stock().ids[index];
}

HPEN CreatePen(int style, int width, COLORREF color) {
  // Only styles from PS_SOLID to PS_INSIDEFRAME are accepted. A negative width becomes 0, and the
  // colour keeps its low 24 bits, so 0x01FF0000 becomes 0x00FF0000.
  if (style < PS_SOLID || style > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return AddObject(MakePen(style, width < 0 ? 0 : width, color & 0xFFFFFF));
}

HBRUSH CreateSolidBrush(COLORREF color) { return AddObject(MakeBrush(BS_SOLID, color & 0xFFFFFF)); }

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return AddObject(MakeBrush(BS_HATCHED, color & 0xFFFFFF, hatch));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
  if (!brush) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  switch (brush->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(brush->lbColor);
    // A null brush ignores lbColor and lbHatch.
    case BS_NULL: return AddObject(MakeBrush(BS_NULL, 0));
    // Hatched brushes go through CreateHatchBrush, so the hatch range is checked in one place.
    case BS_HATCHED: return CreateHatchBrush(static_cast<int>(brush->lbHatch), brush->lbColor);
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

HFONT CreateFontIndirectW(const LOGFONTW* logFont) {
  if (!logFont) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto font = std::make_shared<FontObject>();
  font->logFont = *logFont;
  // Forces a terminator into the last slot, so a caller's name without one still ends inside the
  // array.
  font->logFont.lfFaceName[LF_FACESIZE - 1] = 0;
  return AddObject(std::move(font));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                  DWORD quality, DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = BYTE(italic);
  lf.lfUnderline = BYTE(underline);
  lf.lfStrikeOut = BYTE(strikeOut);
  lf.lfCharSet = BYTE(charSet);
  lf.lfOutPrecision = BYTE(outPrecision);
  lf.lfClipPrecision = BYTE(clipPrecision);
  lf.lfQuality = BYTE(quality);
  lf.lfPitchAndFamily = BYTE(pitchAndFamily);
  if (face) {
    // Copies at most LF_FACESIZE - 1 characters; a longer name is cut, and the value-initialised
    // lf supplies the terminator.
    for (int i = 0; i < LF_FACESIZE - 1 && face[i]; ++i) lf.lfFaceName[i] = face[i];
  }
  return CreateFontIndirectW(&lf);
}

int GetObjectW(HGDIOBJ object, int size, void* out) {
  auto found = Objects().Find(object);
  if (!found) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Only fonts can be read back; pens and brushes give ERROR_NOT_SUPPORTED.
  if (found->type != OBJ_FONT) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
  }
  // A null buffer asks for the size: returns sizeof(LOGFONTW) and copies nothing.
  if (!out) return sizeof(LOGFONTW);
  if (size < int(sizeof(LOGFONTW))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, &static_cast<FontObject&>(*found).logFont, sizeof(LOGFONTW));
  return sizeof(LOGFONTW);
}

DWORD GetObjectType(HGDIOBJ object) {
  if (auto found = Objects().Find(object)) return found->type;
  // Device contexts live in their own table, so a handle not found among the objects is tried
  // there.
  if (DeviceContexts().Find(object)) return OBJ_DC;
  SetLastError(ERROR_INVALID_HANDLE);
  return 0;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ handle) {
  // The lock is held while the DC's selection is read and changed, so another thread cannot swap
  // it halfway.
  std::lock_guard<std::recursive_mutex> guard(Lock());
  auto dc = FindDc(hdc);
  auto object = Objects().Find(handle);
  if (!dc || !object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  HGDIOBJ previous = 0;
  switch (object->type) {
    case OBJ_PEN:
      previous = dc->pen;
      dc->pen = handle;
      // The DC keeps a shared_ptr beside the handle, so the object stays usable after DeleteObject
      // removes it from the table.
      dc->penObject = std::static_pointer_cast<PenObject>(object);
      break;
    case OBJ_BRUSH:
      previous = dc->brush;
      dc->brush = handle;
      dc->brushObject = std::static_pointer_cast<BrushObject>(object);
      break;
    case OBJ_FONT:
      previous = dc->font;
      dc->font = handle;
      dc->fontObject = std::static_pointer_cast<FontObject>(object);
      break;
    default:
      // An object of any other type leaves the DC unchanged.
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
  return previous;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT objectType) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  auto dc = FindDc(hdc);
  if (!dc) return 0;
  switch (objectType) {
    case OBJ_PEN: return dc->pen;
    case OBJ_BRUSH: return dc->brush;
    case OBJ_FONT: return dc->font;
    // An unknown type answers 0 without setting an error.
    default: return 0;
  }
}

BOOL DeleteObject(HGDIOBJ handle) {
  auto object = Objects().Find(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Stock objects are never removed; deleting one still reports success.
  if (object->stock) return TRUE;
  // A DC that still has it selected keeps its own reference.
  return Objects().Remove(handle) ? TRUE : FALSE;
}

bool IsObjectSelected(HGDIOBJ handle) {
  std::lock_guard<std::recursive_mutex> guard(Lock());
  // Walks every DC. A handle counts as selected if it is the current font, pen or brush of any DC.
  for (HDC id : DeviceContexts().Ids()) {
    auto dc = DeviceContexts().Find(id);
    if (dc && (dc->font == handle || dc->pen == handle || dc->brush == handle)) return true;
  }
  return false;
}

size_t GdiObjectCount() {
  // Stock objects are subtracted, so the count is 0 once every object a caller created has been
  // deleted.
  return Objects().Size() - Stock().count;
}

namespace gdi {

void SelectStockDefaults(DeviceContext& dc) {
  // Every DC starts with the black pen and the white brush, each kept both as a handle and as an
  // object.
  dc.pen = GetStockObject(BLACK_PEN);
  dc.penObject = FindObject<PenObject>(dc.pen, OBJ_PEN);
  dc.brush = GetStockObject(WHITE_BRUSH);
  dc.brushObject = FindObject<BrushObject>(dc.brush, OBJ_BRUSH);
  // A printer's own font is a 12-point Courier; the screen's is the system font.
  dc.font = GetStockObject(dc.kind == DcKind::Screen ? SYSTEM_FONT : DEVICE_DEFAULT_FONT);
  dc.fontObject = FindObject<FontObject>(dc.font, OBJ_FONT);
}

}  // namespace gdi

}  // namespace win
