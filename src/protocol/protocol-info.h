// The information service (request code 111): the client's text encoding, the
// end of its worker, the fonts of the machine and the character cells of a
// font on the screen or the default printer, measured by the cell rules that
// printing applies (platform/gdi/cellmetrics.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/gdi/gditypes.h"

class Worker;
namespace util {
class BufferReader;
}

enum : uint16_t {
  kInfoEncoding = 0,
  kInfoClose = 1,
  kInfoGetFonts = 2,
  kInfoMeasureFont = 3,
  kInfoTextSize = 4,
};

// The ServiceHandler of request code 111.
uint8_t* rurInfoHandler(Worker* worker, util::BufferReader* reader, uint32_t* length);

// Character-set and family indexes of the wire and the Windows values they
// stand for; out-of-table values map to ANSI_CHARSET / FF_DONTCARE / 0.
win::BYTE rurCharsetFromIndex(int32_t index);
int32_t rurCharsetIndex(win::BYTE charset);
win::BYTE rurFamilyFromIndex(int32_t index);
int32_t rurFamilyIndex(win::BYTE pitchAndFamily);

// The font a measuring request describes.
struct InfoFontParams {
  std::string face;  // UTF-8
  uint32_t points = 0;
  bool bold = false, italic = false, underline = false, strikeout = false, fixed = false;
  int32_t escapement = 0;
  int16_t charset = 0, family = 0;
};

// The logical font of a screen measurement: height -points * dpi / 72,
// weight, flags, character set and family from the indexes (plus
// FIXED_PITCH when fixed), face cut to 31 characters.
win::LOGFONTW rurInfoLogFont(const InfoFontParams& params, int dpi, int32_t escapement);

// The reply texts; none when the font cannot be made or there is no device
// to measure on (no reply then). `worker` may be null: no slot fonts and
// no printer measurement.
std::string rurInfoGetFonts();
std::optional<std::string> rurInfoMeasureFont(Worker* worker, uint32_t slot, bool device, const InfoFontParams& params);
std::optional<std::string> rurInfoTextSize(Worker* worker, uint32_t slot, const InfoFontParams& params, int16_t baseX,
                                           int16_t baseY, std::string_view text);

// The sizes FONT_GET_TEXTSIZE answers for a text of base_x by base_y device
// units, a cell `width` wide and the client's cell of baseX by baseY: sizes
// in hundredths, rounded up, computed in 64 bits; a zero divisor gives 0.
// sizeX is held within 32 bits; the cell sizes keep their low 16 bits.
struct TextSizeCells {
  int32_t sizeX = 0, sizeY = 100;
  uint16_t cellX = 0, cellY = 0;
};
TextSizeCells rurTextSizeCells(int32_t textWidth, int32_t textHeight, int32_t cellWidth, int16_t baseX, int16_t baseY);
