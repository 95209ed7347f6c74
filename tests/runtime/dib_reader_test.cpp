// BMP files into packed DIBs: the accepted forms and the refused ones, with
// every header and range checked against the file before it is read.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/dib.h"
#include "runtime/dib-reader.h"

namespace {

// A little-endian byte builder: u16 and u32 append the low byte first, so u32(40) appends 28 00 00
// 00.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(uint8_t v) { b.push_back(v); return *this; }
  Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& raw(std::initializer_list<uint8_t> v) { b.insert(b.end(), v); return *this; }
};

// Reads a u32 at a byte offset through memcpy, which avoids unaligned access. It reads in host
// order, which matches the little-endian data only on a little-endian host.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// The 14-byte file header: 'BM', size and reserved fields left 0, then the offset of the pixel
// bits.
Bytes FileHeader(uint32_t offBits) { return Bytes().raw({'B', 'M'}).u32(0).u32(0).u32(offBits); }

// 4 x 2 pixels, 1 bit per pixel, two colours: rows of 4 bytes.
Bytes& InfoHeader(Bytes& out, int32_t width = 4, int32_t height = 2, uint16_t bits = 1, uint32_t clrUsed = 0,
                  uint32_t sizeImage = 0, uint32_t size = 40) {
  // Info header fields in order: size, width, height, planes 1, bit count, compression 0, image
  // size, two resolutions, colours used and colours important.
  out.u32(size).u32(static_cast<uint32_t>(width)).u32(static_cast<uint32_t>(height)).u16(1).u16(bits).u32(0)
      .u32(sizeImage).u32(2835).u32(2835).u32(clrUsed).u32(0);
  return out;
}
// Two rows of 4 bytes each: a 4-pixel row at 1 bpp needs 1 byte, padded to the 4-byte stride. The
// top bit is set in row 0 and the next bit in row 1.
Bytes& Pixels(Bytes& out) { return out.raw({0x80, 0, 0, 0, 0x40, 0, 0, 0}); }

TEST(DibReader, InfoHeaderWithAndWithoutFileHeader) {
  Bytes bare;
  Pixels(InfoHeader(bare).raw({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}));
  // The offset 14+40+8+4 places the bits after a 4-byte gap that follows the colour table. The
  // reader must follow the offset and leave the gap out.
  Bytes withFile = FileHeader(14 + 40 + 8 + 4);
  InfoHeader(withFile).raw({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}).raw({9, 9, 9, 9});  // gap before the bits
  Pixels(withFile);
  for (const Bytes* file : {&bare, &withFile}) {
    std::vector<uint8_t> dib;
    ASSERT_EQ(rurReadPackedDib(file->b, dib), 0);
    // The header, the 8-byte table and 8 bytes of bits. biSizeImage 0 becomes 2 rows × 4 = 8, and
    // biClrUsed 0 becomes 2 for 1 bpp.
    ASSERT_EQ(dib.size(), 40u + 8 + 8);
    EXPECT_EQ(Le32(dib, 20), 8u);  // biSizeImage worked out
    EXPECT_EQ(Le32(dib, 32), 2u);  // biClrUsed worked out
    EXPECT_EQ(dib[40 + 4], 0xFF);
    EXPECT_EQ(dib[48], 0x80);
    EXPECT_EQ(dib[52], 0x40);
  }
}

TEST(DibReader, Os2CoreHeaderIsRebuiltAndItsColoursWidened) {
  Bytes file = FileHeader(14 + 12 + 6);
  // A 12-byte core header: u16 width, height, planes and bit count, then two 3-byte colour
  // entries.
  file.u32(12).u16(4).u16(2).u16(1).u16(1).raw({1, 2, 3, 4, 5, 6});
  Pixels(file);
  std::vector<uint8_t> dib;
  ASSERT_EQ(rurReadPackedDib(file.b, dib), 0);
  ASSERT_EQ(dib.size(), 40u + 8 + 8);
  EXPECT_EQ(Le32(dib, 0), 40u);
  EXPECT_EQ(Le32(dib, 4), 4u);
  EXPECT_EQ(Le32(dib, 8), 2u);
  EXPECT_EQ(Le32(dib, 32), 2u);
  // Each 3-byte entry gains a zero fourth byte, the layout of a 40-byte header's table.
  EXPECT_EQ(std::vector<uint8_t>(dib.begin() + 40, dib.begin() + 48),
            (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));
  EXPECT_EQ(dib[48], 0x80);
}

// The block the drawing layer gets holds every pixel its header announces.
void ExpectDrawable(const std::vector<uint8_t>& dib, win::DibLayout& layout) {
  ASSERT_TRUE(win::DescribePackedDib(dib, &layout));
  EXPECT_EQ(Le32(dib, 20), layout.bitsSize);
  EXPECT_EQ(dib.size(), layout.bitsOffset + layout.bitsSize);
}

TEST(DibReader, ShortImageSizeIsReplacedByRowsTimesStride) {
  // Values smaller than, equal to and larger than 8 all come out as 8, the rows × stride the
  // pixels need.
  for (uint32_t sizeImage : {1u, 4u, 7u, 8u, 100u}) {
    SCOPED_TRACE(sizeImage);
    Bytes file;
    Pixels(InfoHeader(file, 4, 2, 1, 0, sizeImage).raw({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}));
    std::vector<uint8_t> dib;
    ASSERT_EQ(rurReadPackedDib(file.b, dib), 0);
    ASSERT_EQ(dib.size(), 40u + 8 + 8);
    win::DibLayout layout;
    ExpectDrawable(dib, layout);
    EXPECT_EQ(dib[52], 0x40);  // the second row came along
  }
  // A file that holds only the pixels a short biSizeImage names is cut short.
  Bytes cut;
  // Here biSizeImage 4 matches the single row the file holds, and the reader refuses the file
  // instead of trusting that size.
  InfoHeader(cut, 4, 2, 1, 0, 4).raw({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0}).raw({0x80, 0, 0, 0});
  std::vector<uint8_t> dib;
  EXPECT_EQ(rurReadPackedDib(cut.b, dib), kImageNotPicture);
}

// 16-bit 5-6-5 pixels after a 40-byte header: the masks are kept between the
// header and the bits, with and without a file header.
TEST(DibReader, BitfieldsMasksAreKeptBeforeThePixels) {
  auto header = [](Bytes& out) {
    // Compression 3 is BI_BITFIELDS, and the three 32-bit masks follow the 40-byte header.
    out.u32(40).u32(2).u32(1).u16(1).u16(16).u32(3).u32(0).u32(0).u32(0).u32(0).u32(0);
    out.u32(0xF800).u32(0x07E0).u32(0x001F);
  };
  Bytes bare;
  header(bare);
  // Two 16-bit pixels: 0xF800 fills the red mask and 0x001F the blue one.
  bare.raw({0x00, 0xF8, 0x1F, 0x00});  // red, blue
  Bytes withFile = FileHeader(14 + 40 + 12 + 2);
  header(withFile);
  withFile.raw({7, 7}).raw({0x00, 0xF8, 0x1F, 0x00});
  for (const Bytes* file : {&bare, &withFile}) {
    std::vector<uint8_t> dib;
    ASSERT_EQ(rurReadPackedDib(file->b, dib), 0);
    ASSERT_EQ(dib.size(), 40u + 12 + 4);
    EXPECT_EQ(Le32(dib, 16), 3u);
    EXPECT_EQ(Le32(dib, 40), 0xF800u);
    EXPECT_EQ(Le32(dib, 44), 0x07E0u);
    EXPECT_EQ(Le32(dib, 48), 0x001Fu);
    // The two pixels read as one little-endian u32 give 0x001FF800.
    EXPECT_EQ(Le32(dib, 52), 0x001FF800u);
    win::DibLayout layout;
    ExpectDrawable(dib, layout);
    EXPECT_EQ(layout.masks[0], 0xF800u);
    // The bits start at 40 + 12 = 52, after the masks.
    EXPECT_EQ(layout.bitsOffset, 52u);
  }
  Bytes noMasks;
  // Only one of the three promised masks is present, so the file is too short.
  noMasks.u32(40).u32(2).u32(1).u16(1).u16(16).u32(3).u32(0).u32(0).u32(0).u32(0).u32(0).u32(0xF800);
  std::vector<uint8_t> dib;
  EXPECT_EQ(rurReadPackedDib(noMasks.b, dib), kImageNotPicture);
}

TEST(DibReader, RefusesWhatIsNotAWholeBmp) {
  struct Case {
    const char* what;
    Bytes file;
  };
  std::vector<Case> cases;
  {
    // Headers of 108 and 124 bytes are refused even when the file is padded to their full length
    // plus pixels.
    Bytes v5 = FileHeader(0);
    InfoHeader(v5, 4, 2, 1, 0, 0, 124);
    v5.b.resize(v5.b.size() + 84 + 16);
    cases.push_back({"version 5 header", v5});
    Bytes v4 = FileHeader(0);
    InfoHeader(v4, 4, 2, 1, 0, 0, 108);
    v4.b.resize(v4.b.size() + 68 + 16);
    cases.push_back({"version 4 header", v4});
  }
  cases.push_back({"shorter than a file header", Bytes().raw({'B', 'M', 0, 0})});
  cases.push_back({"file header only", FileHeader(54)});
  {
    Bytes cut = FileHeader(62);
    InfoHeader(cut);
    // Only 30 of the 40 info header bytes remain.
    cut.b.resize(14 + 30);
    cases.push_back({"info header cut short", cut});
  }
  {
    Bytes table;
    // 0x10000000 colour entries of 4 bytes each reach far past the end of the file.
    InfoHeader(table, 4, 2, 8, 0x10000000);  // colour table far beyond the file
    Pixels(table);
    cases.push_back({"colour table beyond the file", table});
  }
  {
    Bytes huge;
    // 0x7FFFFFFF × 0x7FFFFFFF pixels at 32 bpp does not fit in 32 bits, so the size must be
    // refused before it wraps.
    InfoHeader(huge, 0x7FFFFFFF, 0x7FFFFFFF, 32);  // sizes that wrap in 32 bits
    Pixels(huge);
    cases.push_back({"pixel size beyond 32 bits", huge});
  }
  {
    Bytes off = FileHeader(0xFFFFFFF0);
    Pixels(InfoHeader(off).raw({0, 0, 0, 0, 0, 0, 0, 0}));
    cases.push_back({"pixel offset beyond the file", off});
  }
  {
    Bytes shortBits;
    // Three bytes of bits where 8 are needed.
    InfoHeader(shortBits).raw({0, 0, 0, 0, 0, 0, 0, 0}).raw({0x80, 0, 0});
    cases.push_back({"pixel bits cut short", shortBits});
  }
  {
    Bytes zero;
    // A width of 0 gives no pixels and is refused.
    Pixels(InfoHeader(zero, 0).raw({0, 0, 0, 0, 0, 0, 0, 0}));
    cases.push_back({"zero width", zero});
  }
  for (const Case& c : cases) {
    std::vector<uint8_t> dib;
    EXPECT_EQ(rurReadPackedDib(c.file.b, dib), kImageNotPicture) << c.what;
  }
}

}  // namespace
