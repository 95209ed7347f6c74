// The font and bitmap handles as the bridge declares them: the objects'
// layouts are the library's (printwell/printrecords.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "printwell/printrecords.h"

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

constexpr int32_t kFontObjectSize = sizeof(FontObject);
constexpr int32_t kBitmapObjectSize = sizeof(BitmapObject);

// The cache key of a font: every field but the slot and the DC.
std::string rurFontKeyText(const FontRequest& request);
// The cache key of a picture: its path and a digest of its bytes.
std::string rurBitmapKeyText(std::string_view path, std::span<const uint8_t> bytes);
