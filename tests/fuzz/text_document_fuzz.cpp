// Text documents of a printer DC, as print jobs draw them: faces, sizes,
// styles, positions and text from the input (surrogates, controls,
// noncharacters, combining marks, right-to-left and CJK text among them),
// now and then a drawing that hands the document to cairo, and page breaks.
//
// No request may blank a printout: EndDoc succeeds (the disk never fills
// here), and the file is a whole PDF that poppler reads without a
// complaint, with one page for each page started, and on each page the mark
// drawn at its end (drawn first, an opaque background could hide it, and
// cairo leaves out what is hidden).
//
// Input: a byte choosing the page, then operations until the input ends,
// each a byte choosing it followed by its values (see Run below).
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>
#include <unistd.h>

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

class Input {
 public:
  Input(const uint8_t* data, size_t size) : _cursor(data, size) {}
  bool Empty() const { return _cursor.Empty(); }
  uint8_t Byte() { return _cursor.Byte(); }
  int32_t Raw32() { return int32_t(uint32_t(_cursor.U16()) | uint32_t(_cursor.U16()) << 16); }

  // Mostly an edge value or one the input spells out when the byte is high.
  int32_t Extreme() {
    uint8_t b = Byte();
    return b < 0x80 ? kExtremes[b % std::size(kExtremes)] : Raw32();
  }
  // A position on the page (in pixels at up to 600 dpi) or now and then an extreme.
  int32_t Position() {
    uint8_t b = Byte();
    return b < 0xF0 ? int32_t(b) * 29 - 200 : Extreme();
  }
  int32_t Height() {
    uint8_t b = Byte();
    if (b < 0xE0) return (b & 1 ? -1 : 1) * (int32_t(b >> 1) * 9 + 1);
    return Extreme();
  }
  int32_t Width() {
    uint8_t b = Byte();
    if (b < 0x80) return 0;
    return b < 0xF0 ? int32_t(b - 0x80) * 3 : Extreme();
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
    r.left = Position();
    r.top = Position();
    r.right = Position();
    r.bottom = Position();
    return r;
  }
  COLORREF Color() {
    BYTE red = Byte(), green = Byte(), blue = Byte();
    return RGB(red, green, blue);
  }

 private:
  fuzz::Cursor _cursor;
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

// The mark of a page: "#" and its number, drawn at its end in a plain font
// at the printable area's corner.
std::u16string MarkOf(int page) { return u"#" + Utf8ToWide(std::to_string(page)) + u"#"; }
constexpr int kMarkHeight = 100;  // pixels

void DrawMark(HDC dc, int page) {
  static HFONT font = CreateFontW(-kMarkHeight, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, u"Courier New");
  HGDIOBJ old = SelectObject(dc, font);
  COLORREF color = SetTextColor(dc, RGB(0, 0, 0));
  std::u16string mark = MarkOf(page);
  if (!TextOutW(dc, 0, 0, mark.c_str(), int(mark.size()))) std::abort();
  SetTextColor(dc, color);
  SelectObject(dc, old);
}

// A drawing our own PDF writer cannot make: the document goes on in cairo.
void DrawShape(HDC dc, Input& in) {
  int32_t x = in.Byte() * 20, y = in.Byte() * 20;
  switch (in.Byte() % 5) {
    case 0:
      MoveToEx(dc, x, y, nullptr);
      LineTo(dc, x + 300, y + 100);
      break;
    case 1: Rectangle(dc, x, y, x + 400, y + 200); break;
    case 2: Ellipse(dc, x, y, x + 300, y + 300); break;
    case 3: RoundRect(dc, x, y, x + 500, y + 200, 40, 60); break;
    default: {
      struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
      } info{{40, 2, 2, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
      const uint8_t bits[8] = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
      StretchDIBits(dc, x, y, 200, 200, 0, 0, 2, 2, bits, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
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
int Run(HDC dc, Input& in) {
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
        int32_t x = in.Position(), y = in.Position();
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
        DrawMark(dc, pages++);
        if (EndPage(dc) <= 0 || StartPage(dc) <= 0) std::abort();
        break;
      case 7:
        if (in.Byte() < 0x40) DrawShape(dc, in);
        break;
      default: {
        int32_t x = in.Position(), y = in.Position();
        std::u16string text = in.Text();
        TextOutW(dc, x, y, text.c_str(), int(text.size()));
      }
    }
  }
  DrawMark(dc, pages);
  if (EndPage(dc) <= 0) std::abort();
  return pages;
}

// What poppler said while reading the document.
std::string& Complaints() {
  static std::string complaints;
  return complaints;
}

// Each page holds its mark: the characters of "#n#" drawn inside the mark's
// box (other text may stand there too, never in its place).
bool PageHasMark(const poppler::page& page, int number, double left, double top, double pointsX, double pointsY) {
  std::u16string mark = MarkOf(number);
  double right = left + kMarkHeight * pointsX * double(mark.size() + 1), bottom = top + kMarkHeight * 1.5 * pointsY;
  std::map<char16_t, int> missing;
  for (char16_t c : mark) ++missing[c];
  for (const poppler::text_box& box : page.text_list()) {
    poppler::ustring text = box.text();
    for (size_t i = 0; i < text.size(); ++i) {
      poppler::rectf glyph = box.char_bbox(i);
      double x = glyph.x() + glyph.width() / 2, y = glyph.y() + glyph.height() / 2;
      if (x >= left && x <= right && y >= top && y <= bottom) --missing[char16_t(text[i])];
    }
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
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = std::string(getenv("TMPDIR")) + "/document.pdf";
  Input in(data, size);
  PrinterPage paper = PageOf(in.Byte());
  HDC dc = CreatePrinterDC(u"Fuzz Printer", paper);
  if (!dc) std::abort();
  std::u16string output = Utf8ToWide(path), title = u"Fuzz \uFFFF document";
  DOCINFOW doc{sizeof(DOCINFOW), title.c_str(), output.c_str(), nullptr, 0};
  if (StartDocW(dc, &doc) <= 0) std::abort();
  int pages = Run(dc, in);
  double pointsX = 72.0 / GetDeviceCaps(dc, LOGPIXELSX), pointsY = 72.0 / GetDeviceCaps(dc, LOGPIXELSY);
  double left = GetDeviceCaps(dc, PHYSICALOFFSETX) * pointsX, top = GetDeviceCaps(dc, PHYSICALOFFSETY) * pointsY;
  SelectObject(dc, GetStockObject(DEVICE_DEFAULT_FONT));
  int ended = EndDoc(dc);
  DeleteDC(dc);
  if (ended != 1) {
    std::fprintf(stderr, "EndDoc failed: %u\n", GetLastError());
    std::abort();
  }

  std::string pdf = ReadFile(path);
  unlink(path.c_str());
  Complaints().clear();
  std::unique_ptr<poppler::document> read(poppler::document::load_from_raw_data(pdf.data(), int(pdf.size())));
  if (!read || read->pages() != pages) {
    std::fprintf(stderr, "%d pages read, %d drawn\n", read ? read->pages() : -1, pages);
    std::abort();
  }
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(read->create_page(i));
    if (!page || !PageHasMark(*page, i + 1, left, top, pointsX, pointsY)) {
      std::fprintf(stderr, "page %d: no mark\n", i + 1);
      std::abort();
    }
  }
  if (!Complaints().empty()) {
    std::fprintf(stderr, "poppler: %s", Complaints().c_str());
    std::abort();
  }
  return 0;
}
