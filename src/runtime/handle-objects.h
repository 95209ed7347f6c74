// The objects behind the font and bitmap handles, as the spooler library's
// handle table allocates them (zero-filled, with the sizes the bridge
// declares) and reads them. Little-endian, 32-bit handle fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "printwell/printwell.h"

// The font a client asks for (the bridge's own argument; crosses no binary).
struct FontRequest {
  int32_t slot;  // the client's font number
  int32_t size;  // points
  int32_t width;
  int32_t escapement;
  int32_t orientation;
  int32_t weight;
  int32_t italic;
  int32_t underline;
  int32_t strikeout;
  int32_t charset;
  int32_t outPrecision;
  int32_t clipPrecision;
  int32_t quality;
  int32_t pitchAndFamily;
  const char16_t* face;  // owned by the caller
  uint32_t dc;           // measure on this DC; 0: the printer's
};

#pragma pack(push, 1)
struct FontObject {
  uint8_t s_fixed_pitch;
  uint8_t pad0[3];
  int32_t s_device;
  int32_t s_width;
  int32_t s_fullheight;
  int32_t s_height;
  int32_t s_widewidth;
  int32_t s_maxwidth;
  FontInfoRecord b;  // b.handle is the HFONT; the host sets only that
};

struct BitmapObject {
  uint32_t hRawBmp;  // packed DIB (global block), 0 when the picture failed
  uint32_t hBmp;
  uint32_t hPalette;
  int32_t canvas;
  int16_t start[4];
  int16_t rowCol[4];
  int16_t background;
  int16_t pixels[2];
  uint8_t pad0[2];
  uint32_t basicScreenBmp;
  int32_t next_bitmap;
  uint32_t fileName;
  uint32_t hImageList;
  int16_t imageListWidth;
  uint8_t pad1[2];
};
#pragma pack(pop)

static_assert(sizeof(FontInfoRecord) == 40);
static_assert(sizeof(FontObject) == 68);
static_assert(offsetof(FontObject, b) == 28);
static_assert(sizeof(BitmapObject) == 60);
static_assert(offsetof(BitmapObject, pixels) == 34);
static_assert(offsetof(BitmapObject, basicScreenBmp) == 40);

constexpr int32_t kFontObjectSize = sizeof(FontObject);
constexpr int32_t kBitmapObjectSize = sizeof(BitmapObject);

// The cache key of a font: every field but the slot and the DC.
std::string rurFontKeyText(const FontRequest& request);
// The cache key of a picture: its path and a digest of its bytes.
std::string rurBitmapKeyText(std::string_view path, std::span<const uint8_t> bytes);
