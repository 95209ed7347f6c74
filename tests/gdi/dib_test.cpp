// Packed-DIB headers: every size checked against the bytes at hand.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi/dib.h"

using namespace win;

namespace {

// The memcpy writes the full 40-byte BITMAPINFOHEADER, so size must be at least 40. Larger sizes
// such as 124 leave the later header fields zero while biSize states the larger size.
std::vector<uint8_t> InfoHeader(int32_t width, int32_t height, uint16_t bits, uint32_t clrUsed = 0,
                                uint32_t compression = BI_RGB, uint32_t size = 40) {
  std::vector<uint8_t> bytes(size, 0);
  BITMAPINFOHEADER h{};
  h.biSize = size;
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = bits;
  h.biCompression = compression;
  h.biClrUsed = clrUsed;
  std::memcpy(bytes.data(), &h, sizeof h);
  return bytes;
}

// The 12-byte core header, whose width and height are 16-bit.
std::vector<uint8_t> CoreHeader(uint16_t width, uint16_t height, uint16_t bits) {
  BITMAPCOREHEADER h{12, width, height, 1, bits};
  std::vector<uint8_t> bytes(sizeof h);
  std::memcpy(bytes.data(), &h, sizeof h);
  return bytes;
}

// Stride is each row rounded up to 4 bytes, and bitsOffset is the header plus the table. For
// example, 33 pixels at 1 bit are 33 bits, padded to 64, so 8 bytes, and 2 colours of 4 bytes put
// the bits at 40 + 8 = 48. Core entries are 3 bytes, so 256 of them end at 12 + 768 = 780.
TEST(Dib, LayoutsOfGoodHeaders) {
  struct Case {
    const char* name;
    std::vector<uint8_t> header;
    size_t table;  // bytes appended for the colour table / masks
    uint32_t colors, entry;
    uint64_t stride, bitsOffset;
    bool topDown;
  } cases[] = {
      {"1 bit", InfoHeader(33, 2, 1), 8, 2, 4, 8, 48, false},
      {"4 bits, 3 colours used", InfoHeader(3, 3, 4, 3), 12, 3, 4, 4, 52, false},
      {"8 bits top-down", InfoHeader(5, -7, 8), 1024, 256, 4, 8, 1064, true},
      {"24 bits", InfoHeader(3, 1, 24), 0, 0, 4, 12, 40, false},
      {"16 bits bitfields", InfoHeader(2, 2, 16, 0, BI_BITFIELDS), 12, 0, 4, 4, 52, false},
      {"32 bits V5 header", InfoHeader(1, 1, 32, 0, BI_RGB, 124), 0, 0, 4, 4, 124, false},
      {"core 8 bits", CoreHeader(2, 2, 8), 768, 256, 3, 4, 780, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> info = c.header;
    info.resize(info.size() + c.table, 0);
    // Only the 16-bit bitfields row matches: the 4-bit row also appends 12 bytes, but it uses 3
    // colours.
    if (c.header.size() == 40 && c.table == 12 && c.colors == 0) {  // masks 5-6-5
      uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
      std::memcpy(info.data() + 40, masks, sizeof masks);
    }
    DibLayout layout;
    ASSERT_TRUE(DescribeDib(info, &layout));
    EXPECT_EQ(layout.colors, c.colors);
    EXPECT_EQ(layout.colorEntrySize, c.entry);
    EXPECT_EQ(layout.stride, c.stride);
    EXPECT_EQ(layout.bitsOffset, c.bitsOffset);
    EXPECT_EQ(layout.topDown, c.topDown);
    // DibInfoSize, given only the start of the header, must find the same offset of the bits as
    // DescribeDib.
    EXPECT_EQ(DibInfoSize(info.data()), c.bitsOffset);
    // A packed DIB needs all its rows.
    std::vector<uint8_t> packed = info;
    // One byte short of the last row is refused, and the same bytes with that byte restored are
    // accepted, so the size check is exact.
    packed.resize(layout.bitsOffset + layout.bitsSize - 1);
    EXPECT_FALSE(DescribePackedDib(packed, &layout));
    packed.push_back(0);
    EXPECT_TRUE(DescribePackedDib(packed, &layout));
  }
}

// Each row breaks one rule while the rest stays valid. The 8-bit row needs 256 table entries and
// has none, and the 200-byte header is refused even though all its bytes are present.
TEST(Dib, MalformedHeadersAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> info;
  } cases[] = {
      {"empty", {}},
      {"header cut short", [] { auto h = InfoHeader(1, 1, 24); h.pop_back(); return h; }()},
      {"colour table cut short", InfoHeader(1, 1, 8)},
      {"header size 20", [] { auto h = InfoHeader(1, 1, 24); h[0] = 20; return h; }()},
      {"header size beyond 124", [] { auto h = InfoHeader(1, 1, 24, 0, BI_RGB, 200); return h; }()},
      {"zero width", InfoHeader(0, 1, 24)},
      {"wider than 65535", InfoHeader(70000, 1, 24)},
      {"height INT32_MIN", InfoHeader(1, INT32_MIN, 24)},
      {"2 bits per pixel", InfoHeader(1, 1, 2)},
      {"more colours than the depth holds", InfoHeader(1, 1, 1, 3)},
      {"run-length compressed", InfoHeader(1, 1, 8, 0, BI_RLE8)},
      {"bitfields on 24 bits", InfoHeader(1, 1, 24, 0, BI_BITFIELDS)},
      {"core cut short", std::vector<uint8_t>{12, 0, 0, 0, 1, 0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    DibLayout layout;
    EXPECT_FALSE(DescribeDib(c.info, &layout));
  }
}

}  // namespace
