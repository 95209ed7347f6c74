// Text documents of a printer DC, as print jobs draw them: faces, sizes,
// styles, positions and text from the input (surrogates, controls,
// noncharacters, combining marks, right-to-left and CJK text among them),
// now and then a drawing that hands the document to cairo, and page breaks,
// on printers of every resolution from 1 to 32767 dots per inch, the two
// axes apart.
//
// No request may blank a printout: EndDoc succeeds (the disk never fills
// here), and the file is a whole PDF that poppler reads without a
// complaint, with one page for each page started, and on each page the mark
// drawn at its end (drawn first, an opaque background could hide it, and
// cairo leaves out what is hidden).
//
// Text keeps its shape on paper: a last page holds a word in a known face
// and size (stretched or not by lfWidth), and its metrics, its extent and
// its box on paper must be what the face gives at a square resolution, give
// or take the rounding to whole pixels of each axis.
//
// Input: a byte choosing the page, then operations until the trailer, each
// a byte choosing it followed by its values (see Run below). The trailer,
// read from the end: the resolution (see ResolutionOf), the word's face and
// size, how it is drawn, and for a resolution the input spells out, its two
// values before them. A trailer of zeros keeps the page's own resolution.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/codepage.h"
#include "platform/gdi/gdi.h"
#include "platform/winerror.h"

using namespace win;

namespace {

constexpr size_t kMostOperations = 160;
constexpr size_t kLongestText = 200;

// Characters a byte stands for, beside printable ASCII and raw UTF-16 units.
constexpr char16_t kCharacters[] = {
    0x0000, 0x0009, 0x000A, 0x000D, 0x001B, 0x007F, 0x0085, 0x00A0, 0x00AD, 0x00E9,  // controls, Latin-1
    0x0301, 0x0308, 0x20DD, 0x034F,                                                   // combining marks
    0x05D0, 0x05D1, 0x0627, 0x0644, 0x064B, 0x200E, 0x200F, 0x202E, 0x2066, 0x061C,   // right to left, marks
    0x4E00, 0x65E5, 0x3042, 0x30A2, 0xFF21, 0xAC00, 0x0E01, 0x0915, 0x094D,           // CJK, Thai, Devanagari
    0x2028, 0x2029, 0x200B, 0x200D, 0xFEFF, 0x00AD, 0xE000, 0xFFFD, 0xFFFC,           // separators, specials
    0xFDD0, 0xFDEF, 0xFFFE, 0xFFFF,                                                   // noncharacters
    0xD800, 0xDBFF, 0xDC00, 0xDFFF,                                                   // surrogates
    u'f', u'i', u'l', u'A', u'V', u'W', u'.',                                         // ligatures, kerning
};

// Characters beyond the first plane: an emoji, two noncharacters, CJK.
const char16_t* const kPairs[] = {u"\U0001F600", u"\U0001FFFE", u"\U0010FFFF", u"\U0002A6D6"};

const char16_t* const kFaces[] = {
    u"Courier New", u"Arial", u"Times New Roman", u"MS Mincho", u"\uFF2D\uFF33 \u660E\u671D",
    u"DejaVu Sans", u"Liberation Serif", u"No Such Face", u"",
};

// Values at the edges of what a GDI call takes.
constexpr int32_t kExtremes[] = {INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1, 1 << 30, -(1 << 30),
                                 65535, 65536, -65536, 66667, -66667, 2000000000, -2000000000, 0, -1, 1};

// Printer resolutions (horizontal, vertical): square and not, the lowest
// ones, where a pixel is larger than a letter, among them.
struct Resolution {
  int32_t x, y;
};
constexpr Resolution kResolutions[] = {
    {1, 1},     {60, 72},    {60, 60},   {72, 72},   {72, 60},       {120, 72},  {240, 144},
    {600, 600}, {1200, 600}, {720, 360}, {1440, 720}, {32767, 32767}, {32767, 1}, {1, 32767},
    {96, 96},   {300, 300},  {180, 360}, {2, 3},     {7, 5},         {4800, 2400}, {360, 1440},
};

// The reference word: no ligature, no letter twice (poppler drops a letter
// drawn again over itself, as happens where a pixel is wider than a letter).
constexpr char16_t kRulerText[] = u"Hamburgevons";
constexpr size_t kRulerLength = std::size(kRulerText) - 1;
const char16_t* const kRulerFaces[] = {u"Courier New", u"Arial", u"Times New Roman"};
constexpr double kRulerPoints[] = {12, 6, 9, 18, 24, 36, 48, 72};
constexpr double kRulerStretches[] = {0, 0, 0.5, 0.8, 1, 1.3, 2, 3};  // lfWidth over the natural width; 0: none

// The end of an input: the resolution, and the word of the last page.
struct Trailer {
  uint8_t resolution = 0;  // see ResolutionOf
  uint8_t ruler = 0;       // the word's face, size and stretch (see RulerOf)
  uint8_t drawing = 0;     // how it is drawn (see DrawRuler); 16: lfHeight gives its cell
  uint16_t dpiX = 0, dpiY = 0;
};

// Splits the trailer off the end of the input; size becomes the operations'.
Trailer TrailerOf(const uint8_t* data, size_t& size) {
  Trailer t;
  auto last = [&]() -> uint8_t { return size > 0 ? data[--size] : 0; };
  t.resolution = last();
  t.ruler = last();
  t.drawing = last();
  if (t.resolution >= 0xC0) {
    t.dpiY = uint16_t(last() << 8);
    t.dpiY |= last();
    t.dpiX = uint16_t(last() << 8);
    t.dpiX |= last();
  }
  return t;
}

// The page's own resolution (the one its seeds were made for) below 0x40;
// one of kResolutions below 0xC0; above, what the input spells out, any
// value from 1 to 32767 or, one time in two, a low one.
Resolution ResolutionOf(const Trailer& t, Resolution own) {
  if (t.resolution < 0x40) return own;
  if (t.resolution < 0xC0) return kResolutions[(t.resolution - 0x40) % std::size(kResolutions)];
  int32_t range = t.resolution & 1 ? 32767 : 400;
  int32_t x = 1 + t.dpiX % range;
  return {x, t.resolution & 2 ? x : 1 + t.dpiY % range};
}

// What the page's own resolution becomes: lengths in pixels the input gives
// for the page's own resolution are taken for the one drawn at.
struct Scale {
  double x = 1, y = 1;
};

int32_t Scaled(int32_t pixels, double scale) {
  return scale == 1 ? pixels : int32_t(std::lround(pixels * scale));
}

class Input {
 public:
  Input(const uint8_t* data, size_t size, Scale scale) : _cursor(data, size), _scale(scale) {}
  bool Empty() const { return _cursor.Empty(); }
  uint8_t Byte() { return _cursor.Byte(); }
  int32_t Raw32() { return int32_t(uint32_t(_cursor.U16()) | uint32_t(_cursor.U16()) << 16); }
  const Scale& PageScale() const { return _scale; }

  // Mostly an edge value or one the input spells out when the byte is high.
  int32_t Extreme() {
    uint8_t b = Byte();
    return b < 0x80 ? kExtremes[b % std::size(kExtremes)] : Raw32();
  }
  // A position on the page (in pixels at up to 600 dpi, scaled to the
  // resolution) or now and then an extreme.
  int32_t X() { return Position(_scale.x); }
  int32_t Y() { return Position(_scale.y); }
  // An lfHeight: scaled to the resolution, or as given (a font thousands of
  // pixels tall on a low resolution), or an extreme.
  int32_t Height() {
    uint8_t b = Byte();
    if (b < 0xE0) {
      int32_t pixels = (b & 1 ? -1 : 1) * (int32_t(b >> 1) * 9 + 1);
      return b < 0xC0 ? (b & 1 ? -1 : 1) * std::max(1, std::abs(Scaled(pixels, _scale.y))) : pixels;
    }
    return Extreme();
  }
  int32_t Width() {
    uint8_t b = Byte();
    if (b < 0x80) return 0;
    if (b >= 0xF0) return Extreme();
    int32_t pixels = int32_t(b - 0x80) * 3;
    return b < 0xC0 ? Scaled(pixels, _scale.x) : pixels;
  }
  int32_t Escapement() {
    static constexpr int32_t kAngles[] = {900, 1800, 2700, 450, -900, 3600, 1};
    uint8_t b = Byte();
    if (b < 0xC0) return 0;
    return b < 0xF8 ? kAngles[b % std::size(kAngles)] : Extreme();
  }
  std::u16string Text() {
    size_t length = Byte() % kLongestText;
    std::u16string text;
    for (size_t i = 0; i < length && !Empty(); ++i) {
      uint8_t b = Byte();
      if (b < 0x80) text += char16_t(u' ' + b % 95);
      else if (b < 0xF0) text += kCharacters[b % std::size(kCharacters)];
      else if (b < 0xF8) text += kPairs[b % std::size(kPairs)];
      else text += char16_t(_cursor.U16());
    }
    return text;
  }
  RECT Rect() {
    RECT r;
    r.left = X();
    r.top = Y();
    r.right = X();
    r.bottom = Y();
    return r;
  }
  COLORREF Color() {
    BYTE red = Byte(), green = Byte(), blue = Byte();
    return RGB(red, green, blue);
  }

 private:
  int32_t Position(double scale) {
    uint8_t b = Byte();
    return b < 0xF0 ? Scaled(int32_t(b) * 29 - 200, scale) : Extreme();
  }

  fuzz::Cursor _cursor;
  Scale _scale;
};

// A font the input describes; fonts are kept across inputs, as a job's are
// across its lines, so that the layer's per-font work is not redone each time.
HFONT FontFor(const LOGFONTW& lf) {
  static std::map<std::string, HFONT> fonts;
  std::string key(reinterpret_cast<const char*>(&lf), sizeof lf);
  auto found = fonts.find(key);
  if (found != fonts.end()) return found->second;
  if (fonts.size() >= 256) {
    for (auto& [_, font] : fonts) DeleteObject(font);
    fonts.clear();
  }
  HFONT font = CreateFontIndirectW(&lf);
  if (!font) std::abort();
  fonts.emplace(key, font);
  return font;
}

LOGFONTW FontOf(Input& in) {
  LOGFONTW lf{};
  lf.lfHeight = in.Height();
  lf.lfWidth = in.Width();
  lf.lfEscapement = in.Escapement();
  uint8_t style = in.Byte();
  lf.lfWeight = (style & 3) == 0 ? FW_NORMAL : (style & 3) == 1 ? FW_BOLD : in.Byte() * 4;
  lf.lfItalic = style & 4 ? 1 : 0;
  lf.lfUnderline = style & 8 ? 1 : 0;
  lf.lfStrikeOut = style & 16 ? 1 : 0;
  lf.lfCharSet = style & 32 ? SHIFTJIS_CHARSET : DEFAULT_CHARSET;
  lf.lfPitchAndFamily = style & 64 ? FIXED_PITCH | FF_MODERN : 0;
  std::u16string face = kFaces[in.Byte() % std::size(kFaces)];
  face.copy(lf.lfFaceName, LF_FACESIZE - 1);
  return lf;
}

LOGFONTW PlainFont(const char16_t* face, int32_t height, int32_t width) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfWeight = FW_NORMAL;
  std::u16string(face).copy(lf.lfFaceName, LF_FACESIZE - 1);
  return lf;
}

// The mark of a page: "#" and its number, drawn at its end in a plain font
// at the printable area's corner, 100 pixels tall at the page's own
// resolution (the same size on paper at every other).
std::u16string MarkOf(int page) { return u"#" + Utf8ToWide(std::to_string(page)) + u"#"; }
constexpr int kMarkHeight = 100;  // pixels at the page's own resolution

// A printer page as drawn: its resolution and where its printable area is
// on paper, in points.
struct Paper {
  int32_t dpiX = 0, dpiY = 0;
  double pointsX = 0, pointsY = 0;  // one pixel
  double left = 0, top = 0;
  int32_t width = 0, height = 0;    // the printable area, pixels
  int32_t markHeight = 0;           // pixels

  explicit Paper(HDC dc, Scale scale)
      : dpiX(GetDeviceCaps(dc, LOGPIXELSX)),
        dpiY(GetDeviceCaps(dc, LOGPIXELSY)),
        pointsX(72.0 / dpiX),
        pointsY(72.0 / dpiY),
        left(GetDeviceCaps(dc, PHYSICALOFFSETX) * pointsX),
        top(GetDeviceCaps(dc, PHYSICALOFFSETY) * pointsY),
        width(GetDeviceCaps(dc, HORZRES)),
        height(GetDeviceCaps(dc, VERTRES)),
        markHeight(std::max(1, Scaled(kMarkHeight, scale.y))) {}

  // The box the mark's letters stand in: wide enough for whole pixels
  // rounded up, where a pixel is wider than a letter.
  double MarkRight(size_t letters) const { return left + (markHeight * pointsY + pointsX) * double(letters + 1); }
  double MarkBottom() const { return top + markHeight * pointsY * 1.5 + pointsY; }
};

void DrawMark(HDC dc, const Paper& paper, int page) {
  HGDIOBJ old = SelectObject(dc, FontFor(PlainFont(u"Courier New", -paper.markHeight, 0)));
  COLORREF color = SetTextColor(dc, RGB(0, 0, 0));
  std::u16string mark = MarkOf(page);
  if (!TextOutW(dc, 0, 0, mark.c_str(), int(mark.size()))) std::abort();
  SetTextColor(dc, color);
  SelectObject(dc, old);
}

// A drawing our own PDF writer cannot make: the document goes on in cairo.
void DrawShape(HDC dc, Input& in) {
  const Scale& s = in.PageScale();
  int32_t x = Scaled(in.Byte() * 20, s.x), y = Scaled(in.Byte() * 20, s.y);
  auto w = [&](int32_t pixels) { return Scaled(pixels, s.x); };
  auto h = [&](int32_t pixels) { return Scaled(pixels, s.y); };
  switch (in.Byte() % 5) {
    case 0:
      MoveToEx(dc, x, y, nullptr);
      LineTo(dc, x + w(300), y + h(100));
      break;
    case 1: Rectangle(dc, x, y, x + w(400), y + h(200)); break;
    case 2: Ellipse(dc, x, y, x + w(300), y + h(300)); break;
    case 3: RoundRect(dc, x, y, x + w(500), y + h(200), w(40), h(60)); break;
    default: {
      struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
      } info{{40, 2, 2, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
      const uint8_t bits[8] = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
      StretchDIBits(dc, x, y, w(200), h(200), 0, 0, 2, 2, bits, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                    SRCCOPY);
    }
  }
}

void Measure(HDC dc, Input& in, const std::u16string& text) {
  SIZE size;
  GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  if (tm.tmHeight != tm.tmAscent + tm.tmDescent) std::abort();
  INT widths[4];
  UINT first = in.Byte() < 0xF0 ? in.Byte() : uint32_t(in.Raw32()) % 0x110000;
  GetCharWidth32W(dc, first, std::min<UINT>(first + 3, 0x10FFFF), widths);
}

// Draws the document the input describes; the number of pages started.
int Run(HDC dc, const Paper& paper, Input& in) {
  int pages = 1;
  if (StartPage(dc) <= 0) std::abort();
  for (size_t op = 0; op < kMostOperations && !in.Empty(); ++op) {
    switch (in.Byte() % 16) {
      case 0:
      case 1: {
        HGDIOBJ old = SelectObject(dc, FontFor(FontOf(in)));
        if (!old) std::abort();
        break;
      }
      case 2: {
        RECT r = in.Rect();
        UINT options = in.Byte() & (ETO_OPAQUE | ETO_CLIPPED);
        int32_t x = in.X(), y = in.Y();
        std::u16string text = in.Text();
        std::vector<INT> dx;
        if (in.Byte() & 1)
          for (size_t i = 0; i < text.size(); ++i) dx.push_back(in.Byte() < 0xF0 ? in.Byte() : in.Extreme());
        ExtTextOutW(dc, x, y, options, (in.Byte() & 1) ? &r : nullptr, text.c_str(), UINT(text.size()),
                    dx.empty() ? nullptr : dx.data());
        break;
      }
      case 3: {
        RECT r = in.Rect();
        UINT format = in.Byte() | uint32_t(in.Byte()) << 8;  // DT_CALCRECT is 0x400: one time in two
        std::u16string text = in.Text();
        DrawTextW(dc, text.c_str(), int(text.size()), &r, format);
        break;
      }
      case 4:
        SetBkMode(dc, in.Byte() & 1 ? OPAQUE : TRANSPARENT);
        SetTextColor(dc, in.Color());
        break;
      case 5: {
        std::u16string text = in.Text();
        Measure(dc, in, text);
        break;
      }
      case 6:
        DrawMark(dc, paper, pages++);
        if (EndPage(dc) <= 0 || StartPage(dc) <= 0) std::abort();
        break;
      case 7:
        if (in.Byte() < 0x40) DrawShape(dc, in);
        break;
      default: {
        int32_t x = in.X(), y = in.Y();
        std::u16string text = in.Text();
        TextOutW(dc, x, y, text.c_str(), int(text.size()));
      }
    }
  }
  DrawMark(dc, paper, pages);
  if (EndPage(dc) <= 0) std::abort();
  return pages;
}

// ---- The proportions of text on paper ----

// What a face gives at a square resolution, in ems: the metrics and the
// extent of the word's first n letters, and the box poppler finds around
// them in a document of our writer's and in one of cairo's.
struct Reference {
  double cell = 0;     // tmHeight
  double average = 0;  // tmAveCharWidth
  double widest = 0;   // tmMaxCharWidth
  double extent[kRulerLength + 1] = {};
  struct OnPaper {
    double width[kRulerLength + 1] = {};
    double height = 0;
  } paper[2];
};
Reference gReferences[std::size(kRulerFaces)];

// The word of the last page: its face, its lfHeight (an em, or a cell
// when positive) in pixels of the vertical resolution and lfWidth in pixels
// of the horizontal one, its letters.
struct Ruler {
  size_t face = 0;
  int32_t height = 0;
  int32_t width = 0;
  size_t letters = 0;
  int32_t x = 0, y = 0;
};

// What the word is on paper at a resolution: its em and its stretch.
struct Expected {
  double em = 0;       // points
  double stretch = 1;  // lfWidth over the natural average width

  Expected(const Ruler& r, double pointsX, double pointsY)
      : em(r.height < 0 ? -r.height * pointsY : r.height * pointsY / gReferences[r.face].cell),
        stretch(r.width > 0 ? r.width * pointsX / (gReferences[r.face].average * em) : 1) {}
};

// A length on paper is right when it is within a pixel's rounding of the
// expected one for each letter (pango places each glyph on a whole pixel)
// and a few pixels more, and 2 % (the rounding of the square reference).
bool Near(double measured, double expected, double pixel, double pixels) {
  return std::abs(measured - expected) <= 0.02 * expected + pixels * pixel + 0.25;
}

void Disproportion(const char* what, double measured, double expected, const Ruler& r, int32_t dpiX, int32_t dpiY) {
  std::fprintf(stderr,
               "proportions: %s is %.3f, %.3f expected (%s, lfHeight %d, lfWidth %d, %zu letters, %d x %d dpi)\n",
               what, measured, expected, WideToUtf8(kRulerFaces[r.face]).c_str(), r.height, r.width, r.letters, dpiX,
               dpiY);
  std::abort();
}

// The ruler's font on dc: its metrics and extent in each axis' pixels.
void CheckMetrics(HDC dc, const Ruler& r) {
  int32_t dpiX = GetDeviceCaps(dc, LOGPIXELSX), dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  double pointsX = 72.0 / dpiX, pointsY = 72.0 / dpiY;
  const Reference& ref = gReferences[r.face];
  Expected e(r, pointsX, pointsY);
  TEXTMETRICW tm;
  SIZE size;
  if (!GetTextMetricsW(dc, &tm) || !GetTextExtentPoint32W(dc, kRulerText, int(r.letters), &size)) std::abort();
  if (!Near(tm.tmHeight * pointsY, ref.cell * e.em, pointsY, 2))
    Disproportion("tmHeight (points)", tm.tmHeight * pointsY, ref.cell * e.em, r, dpiX, dpiY);
  if (r.width > 0 ? std::abs(tm.tmAveCharWidth - r.width) > 1
                  : !Near(tm.tmAveCharWidth * pointsX, ref.average * e.em, pointsX, 1))
    Disproportion("tmAveCharWidth (points)", tm.tmAveCharWidth * pointsX, ref.average * e.em * e.stretch, r, dpiX,
                  dpiY);
  if (!Near(tm.tmMaxCharWidth * pointsX, ref.widest * e.em * e.stretch, pointsX, 1))
    Disproportion("tmMaxCharWidth (points)", tm.tmMaxCharWidth * pointsX, ref.widest * e.em * e.stretch, r, dpiX,
                  dpiY);
  double extent = ref.extent[r.letters] * e.em * e.stretch;
  if (!Near(size.cx * pointsX, extent, pointsX, 0.5 * double(r.letters) + 2))
    Disproportion("the extent (points)", size.cx * pointsX, extent, r, dpiX, dpiY);
  if (size.cy != tm.tmHeight) Disproportion("the extent's height (pixels)", size.cy, tm.tmHeight, r, dpiX, dpiY);
}

// The word in a face the trailer picks, as large on paper at every
// resolution but never smaller than a pixel, stretched or not, as many of
// its letters as the page holds.
Ruler RulerOf(const Trailer& t, const Paper& paper) {
  Ruler r;
  r.face = t.ruler % std::size(kRulerFaces);
  const Reference& ref = gReferences[r.face];
  double points = kRulerPoints[t.ruler / 3 % std::size(kRulerPoints)];
  double stretch = kRulerStretches[t.ruler / 24 % std::size(kRulerStretches)];
  int32_t em = std::max(1, int32_t(std::lround(points / paper.pointsY)));
  r.height = t.drawing & 16 ? std::max(1, int32_t(std::lround(em * ref.cell))) : -em;
  r.x = std::max(1, int32_t(std::lround(paper.dpiX / 2.0)));
  r.y = paper.height / 2;
  double room = (paper.width - r.x) * paper.pointsX * 0.9;
  for (int tries = 0; tries < 2 && r.letters == 0; ++tries) {
    if (tries == 1) stretch = 0;  // not one stretched letter fits (a pixel of 1 dpi is wide): unstretched
    Expected e(r, paper.pointsX, paper.pointsY);
    r.width = stretch > 0 ? std::max(1, int32_t(std::lround(stretch * ref.average * e.em / paper.pointsX))) : 0;
    e = Expected(r, paper.pointsX, paper.pointsY);
    for (size_t n = 1; n <= kRulerLength; ++n)
      if (ref.extent[n] * e.em * e.stretch + double(n + 1) * paper.pointsX <= room) r.letters = n;
  }
  r.letters = std::max<size_t>(r.letters, 1);
  return r;
}

// Draws the word on dc as the trailer says: with TextOutW, ExtTextOutW or
// DrawTextW, after a line that hands the document to cairo or not, its font
// measured first or not on an information context of the two resolutions
// swapped (a font realized for one device must not serve another).
void DrawRuler(HDC dc, const Paper& paper, const Trailer& t, const Ruler& r) {
  LOGFONTW lf = PlainFont(kRulerFaces[r.face], r.height, r.width);
  HFONT font = CreateFontIndirectW(&lf);
  if (!font) std::abort();
  if (t.drawing & 8) {
    PrinterPage turned;
    turned.dpiX = paper.dpiY, turned.dpiY = paper.dpiX;
    HDC ic = CreatePrinterDC(u"Fuzz Printer", turned, true);
    if (!ic) std::abort();
    HGDIOBJ old = SelectObject(ic, font);
    // Checked where the em stays far within what FreeType sets.
    Expected e(r, 72.0 / turned.dpiX, 72.0 / turned.dpiY);
    if (e.em < 10000 && e.em * e.stretch < 10000) CheckMetrics(ic, r);
    SelectObject(ic, old);
    DeleteDC(ic);
  }
  if (t.drawing & 4) {
    MoveToEx(dc, paper.width - 1, paper.height - 1, nullptr);
    LineTo(dc, paper.width, paper.height);
  }
  HGDIOBJ old = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  CheckMetrics(dc, r);
  bool drawn;
  switch (t.drawing & 3) {
    case 0: drawn = TextOutW(dc, r.x, r.y, kRulerText, int(r.letters)); break;
    case 1: drawn = ExtTextOutW(dc, r.x, r.y, 0, nullptr, kRulerText, UINT(r.letters), nullptr); break;
    case 2: {
      RECT box{r.x, r.y, paper.width, paper.height};
      drawn = DrawTextW(dc, kRulerText, int(r.letters), &box, DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP) > 0;
      break;
    }
    default: {
      RECT box{0, 0, paper.width, paper.height};
      drawn = ExtTextOutW(dc, r.x, r.y, ETO_CLIPPED, &box, kRulerText, UINT(r.letters), nullptr);
    }
  }
  if (!drawn) std::abort();
  SelectObject(dc, old);
  DeleteObject(font);
}

// The letters poppler found on a page, each with its box (points, from the
// page's top-left corner).
struct Letter {
  char16_t c;
  poppler::rectf box;
};

std::vector<Letter> LettersOf(const poppler::page& page) {
  std::vector<Letter> letters;
  for (const poppler::text_box& box : page.text_list()) {
    poppler::ustring text = box.text();
    for (size_t i = 0; i < text.size(); ++i) letters.push_back({char16_t(text[i]), box.char_bbox(i)});
  }
  return letters;
}

// The box of the word's first n letters among letters (each once, no other
// letter) as {width, height}; {-1, -1} when they are not all there.
std::pair<double, double> WordBox(const std::vector<Letter>& letters, size_t n) {
  std::u16string expected(kRulerText, n), found;
  double left = 1e300, right = -1e300, height = 0;
  for (const Letter& l : letters) {
    found += l.c;
    left = std::min(left, l.box.x());
    right = std::max(right, l.box.x() + l.box.width());
    height = std::max(height, l.box.height());
  }
  std::sort(expected.begin(), expected.end());
  std::sort(found.begin(), found.end());
  if (found != expected) return {-1, -1};
  return {right - left, height};
}

// The word on the last page, below the mark: its box must be the one the
// face gives at a square resolution, in our writer's document or cairo's.
void CheckRulerOnPaper(const poppler::page& page, const Paper& paper, const Ruler& r) {
  double below = (paper.MarkBottom() + paper.top + r.y * paper.pointsY) / 2;
  std::vector<Letter> letters;
  for (const Letter& l : LettersOf(page))
    if (l.box.y() + l.box.height() / 2 > below) letters.push_back(l);
  auto [width, height] = WordBox(letters, r.letters);
  if (width < 0) {
    std::fprintf(stderr, "proportions: the word's %zu letters are not on the last page (%zu letters there)\n",
                 r.letters, letters.size());
    std::abort();
  }
  const Reference& ref = gReferences[r.face];
  Expected e(r, paper.pointsX, paper.pointsY);
  double pixels = 0.5 * double(r.letters) + 2;
  for (const Reference::OnPaper& p : ref.paper)
    if (Near(width, p.width[r.letters] * e.em * e.stretch, paper.pointsX, pixels) &&
        Near(height, p.height * e.em, paper.pointsY, 2))
      return;
  std::fprintf(stderr, "proportions: the word on paper is %.3f x %.3f points, %.3f x %.3f or %.3f x %.3f expected\n",
               width, height, ref.paper[0].width[r.letters] * e.em * e.stretch, ref.paper[0].height * e.em,
               ref.paper[1].width[r.letters] * e.em * e.stretch, ref.paper[1].height * e.em);
  Disproportion("the word's width (points)", width, ref.paper[0].width[r.letters] * e.em * e.stretch, r, paper.dpiX,
                paper.dpiY);
}

// ---- Documents and their reading ----

// What poppler said while reading the document.
std::string& Complaints() {
  static std::string complaints;
  return complaints;
}

// Each page holds its mark: the characters of "#n#" drawn inside the mark's
// box (other text may stand there too, never in its place). Where a pixel
// is wider than a letter, the letters stand one on the other, and poppler
// keeps one of a letter drawn twice in the same place.
bool PageHasMark(const poppler::page& page, int number, const Paper& paper) {
  std::u16string mark = MarkOf(number);
  double right = paper.MarkRight(mark.size()), bottom = paper.MarkBottom();
  bool stacked = 0.6 * paper.markHeight * paper.pointsY < paper.pointsX;  // Courier's advance
  std::map<char16_t, int> missing;
  for (char16_t c : mark) missing[c] = stacked ? 1 : missing[c] + 1;
  for (const Letter& l : LettersOf(page)) {
    double x = l.box.x() + l.box.width() / 2, y = l.box.y() + l.box.height() / 2;
    if (x >= paper.left && x <= right && y >= paper.top && y <= bottom) --missing[l.c];
  }
  for (auto& [c, count] : missing)
    if (count > 0) return false;
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

const std::string& DocumentPath() {
  static const std::string path = std::string(getenv("TMPDIR")) + "/document.pdf";
  return path;
}

HDC StartDocument(const PrinterPage& page) {
  HDC dc = CreatePrinterDC(u"Fuzz Printer", page);
  if (!dc) std::abort();
  std::u16string output = Utf8ToWide(DocumentPath()), title = u"Fuzz \uFFFF document";
  DOCINFOW doc{sizeof(DOCINFOW), title.c_str(), output.c_str(), nullptr, 0};
  if (StartDocW(dc, &doc) <= 0) std::abort();
  return dc;
}

// Ends the document and reads it back: it has the pages started.
std::unique_ptr<poppler::document> EndDocument(HDC dc, int pages) {
  SelectObject(dc, GetStockObject(DEVICE_DEFAULT_FONT));
  int ended = EndDoc(dc);
  DeleteDC(dc);
  if (ended != 1) {
    std::fprintf(stderr, "EndDoc failed: %u\n", GetLastError());
    std::abort();
  }
  std::string pdf = ReadFile(DocumentPath());
  unlink(DocumentPath().c_str());
  Complaints().clear();
  std::unique_ptr<poppler::document> read(poppler::document::load_from_raw_data(pdf.data(), int(pdf.size())));
  if (!read || read->pages() != pages) {
    std::fprintf(stderr, "%d pages read, %d drawn\n", read ? read->pages() : -1, pages);
    std::abort();
  }
  return read;
}

// The references, from a square resolution fine enough for the rounding to
// whole pixels to stay far below the oracle's 2 %: the metrics of a huge
// em on an information context, and the word in each face on a page of our
// writer's and of cairo's.
void Calibrate() {
  constexpr int32_t kDpi = 2400, kMetricsEm = 20000, kPaperEm = 800;
  PrinterPage square;
  square.dpiX = square.dpiY = kDpi;
  HDC ic = CreatePrinterDC(u"Fuzz Printer", square, true);
  if (!ic) std::abort();
  for (size_t f = 0; f < std::size(kRulerFaces); ++f) {
    Reference& ref = gReferences[f];
    LOGFONTW lf = PlainFont(kRulerFaces[f], -kMetricsEm, 0);
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(ic, font);
    TEXTMETRICW tm;
    if (!GetTextMetricsW(ic, &tm)) std::abort();
    ref.cell = double(tm.tmHeight) / kMetricsEm;
    ref.average = double(tm.tmAveCharWidth) / kMetricsEm;
    ref.widest = double(tm.tmMaxCharWidth) / kMetricsEm;
    for (size_t n = 1; n <= kRulerLength; ++n) {
      SIZE size;
      if (!GetTextExtentPoint32W(ic, kRulerText, int(n), &size)) std::abort();
      ref.extent[n] = double(size.cx) / kMetricsEm;
    }
    SelectObject(ic, old);
    DeleteObject(font);
  }
  DeleteDC(ic);

  for (size_t path = 0; path < 2; ++path) {
    HDC dc = StartDocument(square);
    int32_t width = GetDeviceCaps(dc, HORZRES), height = GetDeviceCaps(dc, VERTRES);
    for (size_t f = 0; f < std::size(kRulerFaces); ++f) {
      if (StartPage(dc) <= 0) std::abort();
      if (path == 1) {
        MoveToEx(dc, width - 1, height - 1, nullptr);
        LineTo(dc, width, height);
      }
      LOGFONTW lf = PlainFont(kRulerFaces[f], -kPaperEm, 0);
      HFONT font = CreateFontIndirectW(&lf);
      HGDIOBJ old = SelectObject(dc, font);
      if (!TextOutW(dc, kDpi, height / 2, kRulerText, int(kRulerLength))) std::abort();
      SelectObject(dc, old);
      DeleteObject(font);
      if (EndPage(dc) <= 0) std::abort();
    }
    std::unique_ptr<poppler::document> read = EndDocument(dc, int(std::size(kRulerFaces)));
    double em = kPaperEm * 72.0 / kDpi;
    for (size_t f = 0; f < std::size(kRulerFaces); ++f) {
      std::unique_ptr<poppler::page> page(read->create_page(int(f)));
      std::vector<Letter> letters = LettersOf(*page);
      Reference::OnPaper& p = gReferences[f].paper[path];
      for (size_t n = 1; n <= kRulerLength; ++n) {
        std::vector<Letter> first;
        for (const Letter& l : letters)
          if (std::u16string_view(kRulerText, n).find(l.c) != std::u16string_view::npos) first.push_back(l);
        auto [w, h] = WordBox(first, n);
        if (w <= 0) {
          std::fprintf(stderr, "calibration: the word is not on paper\n");
          std::abort();
        }
        p.width[n] = w / em;
        p.height = h / em;
      }
    }
  }
}

PrinterPage PageOf(uint8_t b) {
  PrinterPage page;
  switch (b % 4) {
    case 0: break;  // A4, 600 dpi, no margins
    case 1:
      page.paperWidth = 21590, page.paperLength = 27940;
      page.marginLeft = page.marginTop = page.marginRight = page.marginBottom = 635;
      break;
    case 2:
      page.dpiX = page.dpiY = 300;
      page.orientation = PageOrientation::Landscape;
      page.marginLeft = 420, page.marginTop = 1000;
      break;
    default: page.dpiX = 1200, page.dpiY = 600; break;
  }
  return page;
}

}  // namespace

// pango's and fontconfig's process-wide caches live until the process ends,
// reached only from inside those libraries (as tests/gdi/lsan.supp says).
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpangoft2-1.0.so\nleak:libpango-1.0.so\nleak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::PrivateProcess();
  static std::string dir = [] {
    char pattern[] = "/tmp/vnt-fuzz-print-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  setenv("TMPDIR", dir.c_str(), 1);  // the writer's log
  poppler::set_debug_error_function([](const std::string& message, void*) { Complaints() += message + "\n"; },
                                    nullptr);
  Calibrate();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Trailer trailer = TrailerOf(data, size);
  Input first(data, size, {});
  PrinterPage page = PageOf(first.Byte());
  Resolution own{page.dpiX > 0 ? page.dpiX : 600, page.dpiY > 0 ? page.dpiY : (page.dpiX > 0 ? page.dpiX : 600)};
  Resolution drawn = ResolutionOf(trailer, own);
  page.dpiX = drawn.x, page.dpiY = drawn.y;
  Scale scale{double(drawn.x) / own.x, double(drawn.y) / own.y};
  Input in(data + (size > 0), size - (size > 0), scale);

  HDC dc = StartDocument(page);
  Paper paper(dc, scale);
  int pages = Run(dc, paper, in);
  if (StartPage(dc) <= 0) std::abort();
  Ruler ruler = RulerOf(trailer, paper);
  DrawRuler(dc, paper, trailer, ruler);
  DrawMark(dc, paper, ++pages);
  if (EndPage(dc) <= 0) std::abort();

  std::unique_ptr<poppler::document> read = EndDocument(dc, pages);
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(read->create_page(i));
    if (!page || !PageHasMark(*page, i + 1, paper)) {
      std::fprintf(stderr, "page %d: no mark\n", i + 1);
      std::abort();
    }
    if (i == pages - 1) CheckRulerOnPaper(*page, paper, ruler);
  }
  if (!Complaints().empty()) {
    std::fprintf(stderr, "poppler: %s", Complaints().c_str());
    std::abort();
  }
  return 0;
}
