// Fonts, columns, graphics and bitmaps of drawn jobs through the loaded
// library, checked in the printed PDF with poppler's tools.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "library_fixture.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/globalmem.h"

namespace {

using namespace pwtest;

// A font and a bitmap type as the program declares them, and objects of
// them made here.
class HostHandles {
 public:
  // Binds the handle builder and locker, then reads the two type ids from the library's globals.
  // The types are declared only while the font type's global is still zero, so later HostHandles
  // in the same process reuse the ids already stored there.
  explicit HostHandles(const LoadedLibrary& lib)
      : _build(lib.Bind<PwHandleBuildFn>("HBUILDV")), _lock(lib.Bind<PwHandleLockFn>("H_lock")) {
    auto declare = lib.Bind<PwHandleDeclareFn>("H_declare");
    int32_t* fontClass = lib.Bind<int32_t*>("w_class_font");
    int32_t* bitmapClass = lib.Bind<int32_t*>("w_class_bitmap");
    // The font global alone decides whether both types are declared; the bitmap global is read
    // afterwards either way.
    if (*fontClass == 0) {
      HandleTypeDesc font{static_cast<int32_t>(sizeof(FontObject)), 0, 0, 1, nullptr, nullptr};
      HandleTypeDesc bitmap{static_cast<int32_t>(sizeof(BitmapObject)), 0, 0, 1, nullptr, nullptr};
      *fontClass = declare(&font);
      *bitmapClass = declare(&bitmap);
    }
    _fontClass = *fontClass;
    _bitmapClass = *bitmapClass;
  }
  // Builds a handle of the font type and stores a GDI font in its locked object. The negative
  // height asks for the character height in device pixels: 20 points at 600 dpi gives 20 × 600 /
  // 72 ≈ 167, so -167. The font handle is narrowed to 32 bits to fit the object's field.
  int32_t Font(const char16_t* face, int points, int dpi = 600) {
    int32_t handle = _build(_fontClass, 0, 0, __FILE__, __LINE__, "test font", nullptr);
    auto* object = static_cast<FontObject*>(_lock(handle));
    object->b.handle = static_cast<int32_t>(win::CreateFontW(-win::MulDiv(points, dpi, 72), 0, 0, 0, 400, 0, 0, 0, 0, 7,
                                                             0, 0, 0, face));
    return handle;
  }
  // Builds a handle of the bitmap type whose object keeps the DIB block handle as given; the block
  // stays allocated.
  int32_t Bitmap(win::HGLOBAL dib) {
    int32_t handle = _build(_bitmapClass, 0, 0, __FILE__, __LINE__, "test bitmap", nullptr);
    static_cast<BitmapObject*>(_lock(handle))->hRawBmp = dib;
    return handle;
  }
  int32_t fontClass() const { return _fontClass; }

 private:
  PwHandleBuildFn _build;
  PwHandleLockFn _lock;
  int32_t _fontClass = 0, _bitmapClass = 0;
};

// A packed DIB block of `size` bytes, zero-filled, locked, its header
// written.
uint8_t* NewDib(win::HGLOBAL& block, size_t size, int width, int height, uint16_t bitCount) {
  // GHND gives a movable, zero-initialised block, so any palette and pixel bytes not written later
  // are zero. The block is handed back still locked, and the caller must unlock it. Only the
  // header's size, dimensions, planes and bit count are set.
  block = win::GlobalAlloc(win::GHND, size);
  auto* bytes = static_cast<uint8_t*>(win::GlobalLock(block));
  win::BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = bitCount;
  memcpy(bytes, &header, sizeof header);
  return bytes;
}

// A packed 24-bit DIB of one colour (bottom-up, or top-down with a negative
// height), optionally cut short.
win::HGLOBAL SolidDib(int width, int height, uint8_t r, uint8_t g, uint8_t b, size_t cut = 0) {
  int rows = height < 0 ? -height : height;
  // DIB rows are padded to a multiple of four bytes: width 5 gives 15 + 3 = 18, masked down to 16.
  // Widths 40 and 20 give 120 and 60 with no padding.
  size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  // `cut` takes bytes off the end of the pixel area, so the block is shorter than its header says:
  // 40 × 20 with cut 30 is 40 + 2400 - 30 = 2410 bytes.
  size_t size = sizeof(win::BITMAPINFOHEADER) + stride * rows - cut;
  win::HGLOBAL block = 0;
  uint8_t* bytes = NewDib(block, size, width, height, 24);
  // Pixels are stored blue, green, red. The loop also runs over padding bytes and stops when fewer
  // than three bytes remain, so a cut block is filled up to its shortened end.
  for (size_t i = sizeof(win::BITMAPINFOHEADER); i + 2 < size; i += 3) {
    bytes[i] = b;
    bytes[i + 1] = g;
    bytes[i + 2] = r;
  }
  win::GlobalUnlock(block);
  return block;
}

// The colour of one pixel of a page rendered at `dpi` (pdftoppm).
struct Rgb {
  int r, g, b;
};
// The -x/-y/-W/-H options crop the rendered page to the one pixel at (x, y), so pdftoppm writes a
// tiny PPM to stdout whose last three bytes are that pixel's red, green and blue. Output shorter
// than three bytes yields -1 in each channel, which fails the callers' range checks.
Rgb Pixel(const std::string& pdf, int page, int dpi, int x, int y) {
  std::string ppm = pwtest::Run("pdftoppm -f " + std::to_string(page) + " -l " + std::to_string(page) + " -r " +
                        std::to_string(dpi) + " -x " + std::to_string(x) + " -y " + std::to_string(y) +
                        " -W 1 -H 1 '" + pdf + "'");
  // P6\n1 1\n255\n then three bytes.
  if (ppm.size() < 3) return {-1, -1, -1};
  const auto* px = reinterpret_cast<const unsigned char*>(ppm.data() + ppm.size() - 3);
  return {px[0], px[1], px[2]};
}

class Layout : public SpoolerTest {
 protected:
  // Each Layout test runs on the office queue, after the base class has reset margins, fonts,
  // columns and lines per page.
  void SetUp() override {
    SpoolerTest::SetUp();
    ASSERT_EQ(pw.SetPrinter(vnttest::kOfficeQueue), 1);
  }
  // Opens a job, runs the steps, closes it and answers the printed PDF.
  template <typename Steps>
  std::string Print(Steps steps) {
    // The job number also names the capture file, and the steps get it for their writes. The job
    // is closed before Captured waits for the backend's file. The path is returned even when that
    // wait found nothing, after the failed expectation.
    int32_t job = pw(PW_OPEN_PRINTER);
    EXPECT_GT(job, 0);
    steps(job);
    pw(PW_CLOSE_PRINTER, job);
    EXPECT_FALSE(Captured(job).empty());
    return CapturedPath(job);
  }
};

TEST_F(Layout, StandardFontsAndAHostFont) {
  // Standard font numbers run from 1 to 9; 0 and 10 answer -1. Each sample word gets its own line
  // so the words stay apart.
  for (uint8_t bad : {0, 10}) EXPECT_EQ(pw(PW_SET_STD_FONT, 0, 0, &bad), -1);
  std::string pdf = Print([&](int32_t job) {
    for (uint8_t number = 1; number <= 9; ++number) {
      ASSERT_EQ(pw(PW_SET_STD_FONT, 0, 0, &number), 1);
      pw.Write(job, "FONT" + std::to_string(number));
      pw.Adv(job, 1);
    }
  });
  // pdffonts must list both LiberationMono and IPAMincho among the fonts the nine standard fonts
  // brought into the PDF.
  std::string fonts = pwtest::Run("pdffonts '" + pdf + "'");
  EXPECT_NE(fonts.find("LiberationMono"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find("IPAMincho"), std::string::npos) << fonts;
  std::vector<Word> words = PdfWords(pdf);
  const Word* big = FindWord(words, "FONT2");
  const Word* small = FindWord(words, "FONT4");
  const Word* narrow = FindWord(words, "FONT3");
  ASSERT_TRUE(big && small && narrow);
  // Courier's characters are 0.6 em wide. At 12 points that is 7.2 points each, so five characters
  // give 36; at 10 points it is 6 each, giving 30.
  EXPECT_NEAR(big->xMax - big->xMin, 5 * 7.2, 0.5) << "12 points Courier: 7.2 points a character";
  EXPECT_NEAR(small->xMax - small->xMin, 5 * 6.0, 0.5);
  EXPECT_LT(narrow->xMax - narrow->xMin, big->xMax - big->xMin) << "132 characters a line";

  HostHandles handles(pw.lib);
  int32_t sans = handles.Font(u"Arial", 20);
  // 12345 is no handle of the font type, so PW_SET_FONT refuses it. The Arial handle is accepted,
  // and the next job's text is set in it.
  int32_t wrongType = 12345;
  EXPECT_EQ(pw(PW_SET_FONT, 0, 0, &wrongType), -1);
  ASSERT_EQ(pw(PW_SET_FONT, 0, 0, &sans), 1);
  pdf = Print([&](int32_t job) { pw.Write(job, "SANS"); });
  fonts = pwtest::Run("pdffonts '" + pdf + "'");
  EXPECT_NE(fonts.find("LiberationSans"), std::string::npos) << fonts;
}

TEST_F(Layout, DataAndPageColumnsWithEveryAlignment) {
  HostHandles handles(pw.lib);
  uint8_t courier = 4;  // 10 points: 6 points a character
  ASSERT_EQ(pw(PW_SET_STD_FONT, 0, 0, &courier), 1);
  // Data column positions are set one by one, the last repeating 11; the calls' results are not
  // checked.
  for (int position : {21, 11, 31, 41, 51, 11}) pw(PW_SET_DATA_COLUMNS, position);
  // Columns in inches from the left margin (none): their right edges are the
  // next column's start.
  // The decimal columns keep half an inch for the decimal part.
  struct Column {
    int32_t start;
    char alignment;
    int32_t sep;
  };
  const Column columns[] = {{100, 'L', 0}, {200, 'R', 0}, {300, 'C', 0}, {400, 'D', 50}, {500, 'S', 50}, {600, '-', 0}};
  for (const Column& c : columns) {
    // Each page column gives its start in hundredths of an inch (units 1) and its alignment. The
    // decimal columns carry a separator distance of 50, half an inch.
    PageColumn record{c.start, 0, c.sep, 0, 1, c.alignment, 1, 0, 0, 0};
    ASSERT_EQ(pw(PW_SET_PAGE_COLUMN, PW_PAGE_COLUMN_SHORT_SIZE, 0, &record), 1) << c.alignment;
  }
  PageColumn shortRecord{};
  // A length of 18 is too short for the record, and units code 9 is unknown; both calls answer -1.
  EXPECT_EQ(pw(PW_SET_PAGE_COLUMN, 18, 0, &shortRecord), -1);
  PageColumn badUnits{100, 0, 0, 0, 9, 'L', 0, 0, 0, 0};
  EXPECT_EQ(pw(PW_SET_PAGE_COLUMN, 28, 0, &badUnits), -1);
  // Read back in pixels (600 dpi): start x 100 + 100 as stored.
  PageColumn back{};
  // Units 3 reads pixels scaled by 100. The second column's 2 inches are stored as 2 × 600 - 1 =
  // 1199 pixels and answered as 1199 × 100 + 100 = 120000.
  back.units = 3;
  ASSERT_EQ(pw(PW_GET_PAGE_COLUMN, 2, PW_PAGE_COLUMN_SHORT_SIZE, &back), 1);
  EXPECT_EQ(back.start, 1199 * 100 + 100);  // stored: 2 inches at 600 dpi, less 1
  EXPECT_EQ(back.alignment, 'R');
  // Only six columns were set, so index 7 is refused. Reading index 2 in units 1 turns the stored
  // pixels back into the 200 hundredths given.
  EXPECT_EQ(pw(PW_GET_PAGE_COLUMN, 7, 28, &back), -1);
  back.units = 1;
  ASSERT_EQ(pw(PW_GET_PAGE_COLUMN, 2, PW_PAGE_COLUMN_SHORT_SIZE, &back), 1);
  EXPECT_EQ(back.start, 200);

  std::string pdf = Print([&](int32_t job) {
    //             0        1         2         3         4         5         6
    pw.Write(job, "LEFT      RIGHT     MID       12.50     7.25      -42      ");
    pw.Adv(job, 1);
    // Each field is ten characters wide, matching the ruler above. The second line repeats the
    // columns with other widths, so alignment can be compared line against line.
    pw.Write(job, "L2        R2        M2        1234.5    88.125    17       ");
  });
  std::vector<Word> words = PdfWords(pdf);
  // On a miss, the failure message lists every word with its horizontal extent. An empty Word is
  // returned so the checks after it fail instead of reading a null pointer.
  auto at = [&](const char* text) {
    const Word* w = FindWord(words, text);
    std::string all;
    for (const Word& word : words) all += word.text + "@" + std::to_string(word.xMin) + "-" + std::to_string(word.xMax) + " ";
    EXPECT_NE(w, nullptr) << text << " in " << all;
    return w ? *w : Word{};
  };
  double inch = 72.0;
  // With zero margins, the first column's left edge shows where the printable area begins. Every
  // expected x below adds this offset to inches × 72.
  double offset = at("LEFT").xMin - inch;  // the printable area's edge
  EXPECT_NEAR(at("LEFT").xMin, inch + offset, 1.0);
  EXPECT_NEAR(at("L2").xMin, at("LEFT").xMin, 0.5);
  // Right alignment ends the text at the next column's start, 3 inches (216 points). Centring puts
  // the middle of MID halfway between 3 and 4 inches.
  EXPECT_NEAR(at("RIGHT").xMax, 3 * inch + offset, 1.5) << "right edge: the next column's start";
  EXPECT_NEAR(at("R2").xMax, at("RIGHT").xMax, 0.5);
  EXPECT_NEAR((at("MID").xMin + at("MID").xMax) / 2, 3.5 * inch + offset, 1.5);
  // D: the decimal points one above the other, half an inch before the
  // column's right edge (pdftotext may join the two parts into one word).
  auto startingWith = [&](const std::string& prefix) {
    // rfind at position 0 matches only at the start, so the first word beginning with the prefix
    // is found whether pdftotext split the number or not.
    for (const Word& w : words)
      if (w.text.rfind(prefix, 0) == 0) return w;
    ADD_FAILURE() << prefix;
    return Word{};
  };
  // The decimal column runs from 4 to 5 inches and keeps half an inch after the point, so the
  // points line up at 4.5 inches. With 6-point characters, the point is 12 points past the start
  // of "12" and 24 past the start of "1234".
  double point = 4.5 * inch + offset;
  EXPECT_NEAR(startingWith("12").xMin + 2 * 6.0, point, 1.0);
  EXPECT_NEAR(startingWith("1234").xMin + 4 * 6.0, point, 1.0);
  // S: the point printed as a blank.
  EXPECT_NEAR(at("7").xMax, 5.5 * inch + offset, 1.0);
  // The separator column ends at 6 inches, so its point falls at 5.5. The 7 ends there, the blank
  // takes one 6-point cell, and 25 starts after it, which is why no word 7.25 appears.
  EXPECT_NEAR(at("25").xMin, 5.5 * inch + offset + 6.0, 1.0);
  EXPECT_EQ(FindWord(words, "7.25"), nullptr);
  // "-": a positive amount keeps the room of the sign.
  EXPECT_NEAR(at("-42").xMax, at("17").xMax + 6.0, 0.5);
}

TEST_F(Layout, PageColumnRecordsAreNeverTouchedPastTheirLength) {
  // The 0xAB marker fills the 13 bytes after the copied part, including the rest of the cut colour
  // field.
  uint8_t record[40];
  memset(record, 0xAB, sizeof record);
  PageColumn column{300, 0, 0, 0, 3, 'L', 0, 0, 0x0000FF, 0x00FF00};
  memcpy(record, &column, 27);  // the negative colour is cut short
  ASSERT_EQ(pw(PW_SET_PAGE_COLUMN, 27, 0, record), 1);
  memset(record, 0xCD, sizeof record);
  // The buffer is refilled with 0xCD before reading back, and byte 16 chooses pixels. After a
  // 27-byte read, byte 27 must still hold 0xCD.
  record[16] = 3;  // pixels
  ASSERT_EQ(pw(PW_GET_PAGE_COLUMN, 1, 27, record), 1);
  EXPECT_EQ(record[27], 0xCD) << "one byte past the record";
  PageColumn back{};
  memcpy(&back, record, 27);
  // Start 300 was given in pixels and read in pixels, so it comes back unchanged, as does the font
  // colour that was copied whole.
  EXPECT_EQ(back.start, 300);
  EXPECT_EQ(back.fontColor, 0x0000FF);
}

TEST_F(Layout, GraphicsDrawWhereTheyAreAsked) {
  std::string pdf = Print([&](int32_t job) {
    pw.Write(job, "SHAPES");
    // Colours are Windows COLORREF values, 0x00BBGGRR, so 0x0000FF is red, 0x00FF00 green and
    // 0xFF0000 blue.
    GraphBrush red{0, {}, 0x0000FF};
    ASSERT_EQ(pw(PW_GRAPH_BRUSH, 0, 0, &red), 1);
    GraphPen pen{0, 4, 0x000000};
    ASSERT_EQ(pw(PW_GRAPH_PEN, 0, 0, &pen), 1);
    // Shapes give two corners, then a units code and a shape code. Here the corners are in
    // hundredths of an inch, so the box spans 1 to 2 inches across and 2 to 3 inches down.
    GraphShape box{100, 200, 200, 300, 1, 1};  // inches
    ASSERT_EQ(pw(PW_GRAPH_DRAW, 0, 0, &box), 1);
    GraphShape line{300, 200, 400, 200, 1, 3};
    ASSERT_EQ(pw(PW_GRAPH_DRAW, 0, 0, &line), 1);
    GraphBrush hollow{12, {}, 0x00FF00};
    ASSERT_EQ(pw(PW_GRAPH_BRUSH, 0, 0, &hollow), 1);
    GraphShape outline{100, 400, 200, 500, 1, 1};
    ASSERT_EQ(pw(PW_GRAPH_DRAW, 0, 0, &outline), 1);
    GraphBrush hatched{3, {}, 0xFF0000};
    ASSERT_EQ(pw(PW_GRAPH_BRUSH, 0, 0, &hatched), 1);
    GraphShape round{300, 400, 400, 500, 1, 2};
    ASSERT_EQ(pw(PW_GRAPH_DRAW, 0, 0, &round), 1);
    // A shape a thousand inches down is refused with -7, and the unknown shape code 7 with -1.
    GraphShape outside{100, 100000, 200, 100100, 1, 1};
    EXPECT_EQ(pw(PW_GRAPH_DRAW, 0, 0, &outside), -7);
    GraphShape badShape{100, 100, 200, 200, 1, 7};
    EXPECT_EQ(pw(PW_GRAPH_DRAW, 0, 0, &badShape), -1);
    EXPECT_EQ(pw(PW_GRAPH_BRUSH), 1) << "NULL keeps the job's brush";
  });
  // At 72 dpi the box spans 72..144 x 144..216 points plus the printable
  // area's offset; its middle is red.
  Rgb inside = Pixel(pdf, 1, 72, 110, 182);
  EXPECT_GT(inside.r, 200);
  EXPECT_LT(inside.g, 60);
  EXPECT_LT(inside.b, 60);
  // y 326 is the middle of the outline drawn from 4 to 5 inches (288 to 360 points), so it must
  // stay white under the hollow brush. x 60 lies left of the red box.
  Rgb hollowInside = Pixel(pdf, 1, 72, 110, 326);
  EXPECT_GT(hollowInside.g, 200) << "a hollow brush leaves the inside white";
  EXPECT_GT(hollowInside.r, 200);
  Rgb outsideBox = Pixel(pdf, 1, 72, 60, 182);
  EXPECT_GT(outsideBox.g, 200);
}

TEST_F(Layout, CursorSetAndReadBack) {
  // Units 3 count pixels times 100, so 10000 and 20000 mean 100 and 200 pixels. With the last
  // field 1, the position is read back into stopx and stopy; with 0 it is set, and stopx answers
  // the previous position.
  GraphShape move{10000, 20000, 0, 0, 3, 0};
  ASSERT_EQ(pw(PW_SET_CURSOR, 0, 0, &move), 1);
  GraphShape read{0, 0, 0, 0, 3, 1};
  ASSERT_EQ(pw(PW_SET_CURSOR, 0, 0, &read), 1);
  EXPECT_EQ(read.stopx, 10000);
  EXPECT_EQ(read.stopy, 20000);
  GraphShape again{30000, 30000, 0, 0, 3, 0};
  ASSERT_EQ(pw(PW_SET_CURSOR, 0, 0, &again), 1);
  EXPECT_EQ(again.stopx, 10000) << "the previous position x 100";
  // The cursor is now at 30000, that is 300 pixels. In units 1 that reads as 300 / 600 = 0.5 inch,
  // answered as 50 hundredths.
  GraphShape inches{0, 0, 0, 0, 1, 1};
  ASSERT_EQ(pw(PW_SET_CURSOR, 0, 0, &inches), 1);
  EXPECT_EQ(inches.stopx, 50);  // 300 pixels at 600 dpi
  // 1000000 hundredths is ten thousand inches down, off the page, so the set is refused with -7.
  GraphShape far{100, 1000000, 0, 0, 1, 0};
  EXPECT_EQ(pw(PW_SET_CURSOR, 0, 0, &far), -7);
  std::string pdf = Print([&](int32_t job) {
    GraphShape place{200, 300, 0, 0, 1, 0};  // 2 inches right, 3 down
    ASSERT_EQ(pw(PW_SET_CURSOR, 0, 0, &place), 1);
    pw.Write(job, "PLACED");
  });
  const Word* placed = FindWord(PdfWords(pdf), "PLACED");
  ASSERT_NE(placed, nullptr);
  // Two inches right is 144 points. What remains is the printable area's offset, expected between
  // 0 and 30 points.
  double offset = placed->xMin - 144.0;
  EXPECT_GE(offset, 0.0);
  EXPECT_LT(offset, 30.0);
}

TEST_F(Layout, BitmapsBySizeAndPosition) {
  HostHandles handles(pw.lib);
  // blue is 40 × 20 bottom-up, and topDown a green 20 × 20 with a negative height. truncated is a
  // red block 30 bytes shorter than its header promises.
  int32_t blue = handles.Bitmap(SolidDib(40, 20, 0, 0, 255));
  int32_t topDown = handles.Bitmap(SolidDib(20, -20, 0, 255, 0));
  int32_t truncated = handles.Bitmap(SolidDib(40, 20, 255, 0, 0, 30));
  int32_t font = handles.Font(u"Arial", 10);
  std::string pdf = Print([&](int32_t job) {
    pw.Write(job, "PICTURES");
    // 2 inches high, width in proportion, 1 inch from the left and top.
    BitmapPrint big{blue, 100, 100, 200, 0, PW_BMP_SIZE_INCHES | PW_BMP_POS_INCHES, {}};
    ASSERT_EQ(pw(PW_PRINT_BITMAP, 0, 0, &big), 1);
    BitmapPrint natural{topDown, 400, 400, 0, 0, PW_BMP_NATURAL | PW_BMP_POS_INCHES, {}};
    ASSERT_EQ(pw(PW_PRINT_BITMAP, 0, 0, &natural), 1);
    BitmapPrint cut{truncated, 100, 100, 100, 100, PW_BMP_SIZE_INCHES | PW_BMP_POS_INCHES, {}};
    // The shortened pixel data, a font handle in place of a bitmap, and a zero height and width
    // are each refused with -1.
    EXPECT_EQ(pw(PW_PRINT_BITMAP, 0, 0, &cut), -1);
    BitmapPrint wrong{font, 100, 100, 100, 100, PW_BMP_SIZE_INCHES, {}};
    EXPECT_EQ(pw(PW_PRINT_BITMAP, 0, 0, &wrong), -1);
    BitmapPrint none{blue, 100, 100, 0, 0, PW_BMP_SIZE_INCHES, {}};
    EXPECT_EQ(pw(PW_PRINT_BITMAP, 0, 0, &none), -1);
  });
  std::string list = pwtest::Run("pdfimages -list '" + pdf + "'");
  // pdfimages -list shows each image's pixel width and height, then its x and y resolution. The
  // blue picture's 40 pixels over 4 inches and 20 over 2 inches both make 10.
  EXPECT_NE(list.find(" 40    20"), std::string::npos) << list;
  // 20 pixels over 2 inches: 10 pixels an inch.
  EXPECT_NE(list.find("    10    10"), std::string::npos) << list;
  // The point (172, 144) lies within the picture's 72 to 360 by 72 to 216 points for any offset
  // under 72.
  Rgb picture = Pixel(pdf, 1, 72, 72 + 100, 72 + 72);
  EXPECT_GT(picture.b, 200);
  EXPECT_LT(picture.r, 60);
  // The job is closed by now, so printing answers -6, the same no-job result the text colour
  // gives.
  BitmapPrint noJob{blue, 100, 100, 100, 100, PW_BMP_SIZE_INCHES, {}};
  EXPECT_EQ(pw(PW_PRINT_BITMAP, 0, 0, &noJob), -6);
}

// A black 1-bit packed DIB.
win::HGLOBAL BlackDib1(int width, int height) {
  // Each 1-bit row is rounded up to whole 32-bit words: 32768 pixels take 4096 bytes, 40000 take
  // 5000, and a single pixel takes 4.
  size_t stride = (static_cast<size_t>(width) + 31) / 32 * 4;
  // The palette has two 4-byte entries in blue, green, red, reserved order. Entry 0 stays zero
  // (black), entry 1 is set to white, and every pixel bit is zero, so the picture is black.
  size_t table = 8;
  constexpr size_t kHeader = sizeof(win::BITMAPINFOHEADER);
  win::HGLOBAL block = 0;
  uint8_t* bytes = NewDib(block, kHeader + table + stride * height, width, height, 1);
  bytes[kHeader + 4] = bytes[kHeader + 5] = bytes[kHeader + 6] = 0xFF;  // colour 1 white
  win::GlobalUnlock(block);
  return block;
}

TEST_F(Layout, BitmapsWithASideBeyondOneImageArePrinted) {
  HostHandles handles(pw.lib);
  struct Case {
    int width, height, column, row;  // inches x 100 from the margins, one inch square
  } cases[] = {{32768, 1, 100, 100}, {40000, 1, 300, 100}, {1, 40000, 100, 300}};
  std::string pdf = Print([&](int32_t) {
    for (const Case& c : cases) {
      BitmapPrint record{handles.Bitmap(BlackDib1(c.width, c.height)), c.row, c.column, 100, 100,
                         PW_BMP_SIZE_INCHES | PW_BMP_POS_INCHES, {}};
      EXPECT_EQ(pw(PW_PRINT_BITMAP, 0, 0, &record), 1) << c.width << " x " << c.height;
    }
  });
  for (const Case& c : cases) {
    // Three quarters of an inch into the square, whatever the margins.
    Rgb inside = Pixel(pdf, 1, 72, (c.column + 75) * 72 / 100, (c.row + 75) * 72 / 100);
    EXPECT_LT(inside.r, 64) << c.width << " x " << c.height << " is on the page";
  }
}

TEST_F(Layout, ABitmapThatCannotBeDrawnIsAFailure) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
  HostHandles handles(pw.lib);
  // 2000 × 1000 pixels at 3 bytes each is 6 000 000 bytes of pixels, in rows of 6000 bytes with no
  // padding.
  int32_t picture = handles.Bitmap(SolidDib(2000, 1000, 0, 0, 255));
  std::string pdf = Print([&](int32_t job) {
    pw.Write(job, "BEFORE");
    // Address space for what the process holds now and a little more, not
    // for the picture's pixels on their way to the page.
    std::ifstream statm("/proc/self/statm");
    // The first field of /proc/self/statm is the process's total size in pages. That size times
    // the page size, plus 2 MiB (2u << 20), becomes the new address-space limit.
    size_t pages = 0;
    statm >> pages;
    rlimit before{};
    getrlimit(RLIMIT_AS, &before);
    rlimit tight = before;
    tight.rlim_cur = pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + (2u << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    // The room the heap still has for blocks of the picture's size is taken
    // too, so that the picture's way to the page finds none.
    std::vector<void*> taken;
    // Blocks of 4 000 000 bytes (four bytes a pixel for 500 rows of 2000) are taken until malloc
    // fails or 4096 are held.
    while (taken.size() < 4096)
      if (void* block = std::malloc(2000 * 4 * 500)) taken.push_back(block); else break;
    BitmapPrint record{picture, 100, 100, 100, 100, PW_BMP_SIZE_INCHES | PW_BMP_POS_INCHES, {}};
    int32_t result = pw(PW_PRINT_BITMAP, 0, 0, &record);
    // The blocks are freed and the old limit restored before any expectation is checked, so
    // reporting and closing the job have memory again.
    for (void* block : taken) std::free(block);
    setrlimit(RLIMIT_AS, &before);
    EXPECT_EQ(result, -11) << "not answered printed";
    EXPECT_EQ(pw(PW_GET_SPOOL_ERR), 8) << "ERROR_NOT_ENOUGH_MEMORY kept";
  });
  // The text written before the failed picture must still reach the PDF.
  EXPECT_NE(pwtest::Run("pdftotext '" + pdf + "' -").find("BEFORE"), std::string::npos) << "the job goes on";
}

TEST_F(Layout, TextColourAndBackgroundMode) {
  int32_t blue = 0xFF0000;
  EXPECT_EQ(pw(PW_SET_TEXT_COLOR, 0, 0, &blue), -6) << "no job";
  std::string pdf = Print([&](int32_t job) {
    EXPECT_EQ(pw(PW_SET_TEXT_COLOR, 0, 0, &blue), 0) << "the previous colour, black";
    // Background mode 1 is accepted. The run of B's is checked only for being found, not for its
    // colour.
    EXPECT_EQ(pw(PW_SET_BKMODE, 1), 1);
    pw.Write(job, "BBBBBBBBBBBBBBBBBBBB");
  });
  const Word* word = FindWord(PdfWords(pdf), "BBBBBBBBBBBBBBBBBBBB");
  ASSERT_NE(word, nullptr);
  (void)word;
}

}  // namespace
