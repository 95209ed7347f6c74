/*
 * Answers the INFO service: choosing the text encoding, closing the worker, listing font faces,
 * measuring a font's character cell on the screen or on a printer, and sizing a text in cells.
 * Fonts arrive as InfoFontParams read from the wire, with charset and family sent as positions in
 * kCharsets and kFamilies. Measuring either builds a LOGFONTW or takes the font already stored in
 * the print slot, selects it into a device context with SelectedFont, runs MeasureCharacterCell
 * under the Adjustments configuration, and answers with JSON. Printer measurement holds the
 * spooler lock for its whole duration.
 */
#include "protocol/protocol-info.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <mutex>


#include "platform/codepage.h"
#include "platform/gdi/cellmetrics.h"
#include "platform/gdi/gdi.h"
#include "print/cobol-print.h"
#include "protocol/protocol.h"
#include "runtime/importruntimefn.h"
#include "util/buffer.h"
#include "util/json.h"
#include "util/log.h"
#include "worker.h"

namespace {

// Charsets travel as positions here: ANSI_CHARSET is index 1. An unknown charset reports index 0,
// and an index out of range becomes ANSI_CHARSET.
constexpr win::BYTE kCharsets[] = {
    win::DEFAULT_CHARSET, win::ANSI_CHARSET, win::OEM_CHARSET, win::SYMBOL_CHARSET, win::SHIFTJIS_CHARSET,
    129 /* HANGEUL */,    134 /* GB2312 */,  136 /* CHINESEBIG5 */, 130 /* JOHAB */, 177 /* HEBREW */,
    178 /* ARABIC */,     161 /* GREEK */,   162 /* TURKISH */,     163 /* VIETNAMESE */, 222 /* THAI */,
    238 /* EASTEUROPE */, 204 /* RUSSIAN */, 77 /* MAC */,          186 /* BALTIC */};

// Compared against the high nibble of a pitch-and-family byte; an index out of range becomes
// FF_DONTCARE.
constexpr win::BYTE kFamilies[] = {win::FF_DONTCARE, win::FF_MODERN, win::FF_ROMAN,
                                   win::FF_SWISS,    win::FF_SCRIPT, win::FF_DECORATIVE};

constexpr int kDesktopDpi = 96;  // MISURE_FONT asks for screen sizes at 96 dpi whatever the screen says

using util::Json;
using util::JsonText;

// The configuration values of the cell rules, as the print library reads them.
win::CellAdjustments Adjustments() {
  // The values are read on every measure, so a configuration change applies to the next request.
  win::CellAdjustments adjust;
  adjust.autoAdjust = ImportRunTimeFn::_ACGetValueBool("FONT_AUTO_ADJUST", 0) != 0;
  adjust.sizeAdjust = ImportRunTimeFn::_ACGetValueShort("FONT_SIZE_ADJUST", 0);
  adjust.wideSizeAdjust = ImportRunTimeFn::_ACGetValueShort("FONT_WIDE_SIZE_ADJUST", 0);
  return adjust;
}

// Selects `font` into `dc` for the life of the object (when font is not 0),
// then puts the previous font back unless told to leave it.
class SelectedFont {
 public:
  // SelectObject returns the font it replaced. With font 0 nothing is selected, _previous stays 0
  // and the destructor does nothing.
  SelectedFont(win::HDC dc, win::HFONT font) : _dc(dc), _previous(font ? win::SelectObject(dc, font) : 0) {}
  ~SelectedFont() {
    if (_previous && !_leave) win::SelectObject(_dc, _previous);
  }
  SelectedFont(const SelectedFont&) = delete;
  SelectedFont& operator=(const SelectedFont&) = delete;
  // Keeps the font selected in the DC after this object is destroyed.
  void Leave() { _leave = true; }

 private:
  win::HDC _dc;
  win::HGDIOBJ _previous;
  bool _leave = false;
};

// A font the service made and deletes.
struct OwnedFont {
  // The handle may be set after construction, as rurInfoTextSize does when there is no slot font.
  win::HFONT handle = 0;
  explicit OwnedFont(win::HFONT h) : handle(h) {}
  ~OwnedFont() {
    if (handle) win::DeleteObject(handle);
  }
  OwnedFont(const OwnedFont&) = delete;
  OwnedFont& operator=(const OwnedFont&) = delete;
};

struct ScreenDc {
  // GetDC(0) is the screen's DC, released on destruction.
  win::HDC handle = win::GetDC(0);
  ~ScreenDc() {
    if (handle) win::ReleaseDC(0, handle);
  }
};

// fullHeight adds the external leading: a height of 16 with a leading of 2 gives 18. The charset
// and family are sent as indexes.
std::string MeasureReply(const win::CharacterCell& cell, const win::TEXTMETRICW& tm, bool fixed) {
  // Members in the order the client has always received them.
  Json data = {{"charset", rurCharsetIndex(tm.tmCharSet)},
               {"family", rurFamilyIndex(tm.tmPitchAndFamily)},
               {"fixed", fixed},
               {"fullHeight", tm.tmHeight + tm.tmExternalLeading},
               {"height", tm.tmHeight},
               {"maxWidth", cell.maxWidth},
               {"widewidth", cell.wideWidth},
               {"width", cell.width}};
  return JsonText({{"data", data}, {"response", true}});
}

// Measures on a new default-printer DC, or on the open job's.
std::optional<std::string> MeasureOnPrinter(Worker& worker, uint32_t slot, const InfoFontParams& params) {
  ImportRunTimeFn& runTime = worker.GetPrint().GetRunTime();
  // The lock is held through building, selecting and measuring the font, so no other print work
  // shares the DC meanwhile.
  std::lock_guard<std::recursive_mutex> spooler(ImportRunTimeFn::SpoolerLock());
  bool created = false;
  win::HDC dc = 0;
  // Without a job, a default-printer DC is created and later deleted; with a job, the runtime's DC
  // is used, and GetPrinterDC says through created whether it made one.
  if (worker.GetPrint().GetCurrentJob() == 0) {
    dc = ImportRunTimeFn::CreateDefaultPrinterDC();
    created = dc != 0;
  } else {
    dc = runTime.GetPrinterDC(created);
  }
  if (!dc) {
    VNT_LOG_ERROR("INFO|MISURE_FONT: no printer to measure on");
    return std::nullopt;
  }
  std::u16string face = win::Utf8ToWide(params.face);
  FontRequest request{};
  request.slot = static_cast<int32_t>(slot);
  // The point size is passed as is; the font is then read back from the same slot with GetFont.
  request.size = static_cast<int32_t>(params.points);
  request.escapement = request.orientation = params.escapement;
  request.weight = params.bold ? win::FW_BOLD : win::FW_NORMAL;
  request.italic = params.italic;
  request.underline = params.underline;
  request.strikeout = params.strikeout;
  request.charset = win::DEFAULT_CHARSET;
  request.outPrecision = win::OUT_CHARACTER_PRECIS;
  request.clipPrecision = win::CLIP_CHARACTER_PRECIS;
  request.quality = win::DEFAULT_QUALITY;
  request.face = face.c_str();
  request.dc = dc;
  worker.GetPrint().MakeFont(request);

  std::optional<std::string> reply;
  {
    // Without a slot font the DC's current font is measured. A job's DC
    // keeps the font selected, as printing will use it.
    SelectedFont selected(dc, runTime.GetFont(static_cast<int32_t>(slot)));
    win::CharacterCell cell;
    win::TEXTMETRICW tm{};
    if (win::MeasureCharacterCell(dc, Adjustments(), &cell, &tm))
      reply = MeasureReply(cell, tm, params.fixed);
    else
      VNT_LOG_ERROR("INFO|MISURE_FONT: the printer's font cannot be measured");
    if (!created) selected.Leave();
  }
  // The DC is deleted only after the selector's scope has put the previous font back.
  if (created) win::DeleteDC(dc);
  return reply;
}

void LogFontParams(bool device, const InfoFontParams& p) {
  VNT_LOG_DEBUG(
      "\tparameters - device:%u, fontName:'%s', sizeFont:%d, isBold:%u, isItalic:%u, isUnderline:%u, isStrikeout:%u, "
      "isFixed:%u, escapement:%d, char_set:%d, family:%d",
      device, p.face.c_str(), static_cast<int>(p.points), p.bold, p.italic, p.underline, p.strikeout, p.fixed,
      p.escapement, p.charset, p.family);
}

// The common font parameters of the two measuring methods, in wire order up
// to isFixed.
bool ReadFontHead(util::BufferReader* r, InfoFontParams* p) {
  // The order is face, points, bold, italic, underline, strikeout, fixed; the first failed read
  // stops the rest.
  return r->GetString(&p->face) && r->GetULong(&p->points) && r->GetBool(&p->bold) && r->GetBool(&p->italic) &&
         r->GetBool(&p->underline) && r->GetBool(&p->strikeout) && r->GetBool(&p->fixed);
}

uint8_t* Reply(const std::optional<std::string>& text, uint32_t* length) {
  // A missing text sends no reply, as when a measure fails.
  if (!text) return nullptr;
  VNT_LOG_DEBUG("\texit - response:'%s'", text->c_str());
  return rurTextReply(*text, length);
}

}  // namespace

win::BYTE rurCharsetFromIndex(int32_t index) {
  // Index 20 is past the 19 entries and gives ANSI_CHARSET.
  return index >= 0 && index < int32_t(std::size(kCharsets)) ? kCharsets[index] : win::BYTE(win::ANSI_CHARSET);
}

int32_t rurCharsetIndex(win::BYTE charset) {
  for (size_t i = 0; i < std::size(kCharsets); ++i)
    if (kCharsets[i] == charset) return static_cast<int32_t>(i);
  return 0;
}

win::BYTE rurFamilyFromIndex(int32_t index) {
  return index >= 0 && index < int32_t(std::size(kFamilies)) ? kFamilies[index] : win::BYTE(win::FF_DONTCARE);
}

int32_t rurFamilyIndex(win::BYTE pitchAndFamily) {
  // The mask keeps the family bits and drops the pitch bits: FF_SWISS with any pitch gives index
  // 3.
  win::BYTE family = pitchAndFamily & 0xF0;
  for (size_t i = 0; i < std::size(kFamilies); ++i)
    if (kFamilies[i] == family) return static_cast<int32_t>(i);
  return 0;
}

win::LOGFONTW rurInfoLogFont(const InfoFontParams& params, int dpi, int32_t escapement) {
  win::LOGFONTW lf{};
  // A negative height asks for the character height: 12 points at 96 dpi gives -16.
  lf.lfHeight = -win::MulDiv(static_cast<int>(params.points), dpi, 72);
  lf.lfEscapement = lf.lfOrientation = escapement;
  lf.lfWeight = params.bold ? win::FW_BOLD : win::FW_NORMAL;
  lf.lfItalic = params.italic;
  lf.lfUnderline = params.underline;
  lf.lfStrikeOut = params.strikeout;
  lf.lfCharSet = rurCharsetFromIndex(params.charset);
  lf.lfPitchAndFamily = rurFamilyFromIndex(params.family) | (params.fixed ? win::FIXED_PITCH : 0);
  std::u16string face = win::Utf8ToWide(params.face);
  // The face is cut to LF_FACESIZE - 1 code units so the terminator always fits.
  size_t n = std::min<size_t>(face.size(), win::LF_FACESIZE - 1);
  std::copy_n(face.begin(), n, lf.lfFaceName);
  lf.lfFaceName[n] = 0;
  return lf;
}

TextSizeCells rurTextSizeCells(int32_t textWidth, int32_t textHeight, int32_t cellWidth, int16_t baseX, int16_t baseY) {
  // Rounds up to hundredths of a unit, and a zero unit gives 0: a text 250 wide in cells 8 wide
  // gives (25000 + 7) / 8 = 3125, that is 31.25 cells.
  auto hundredths = [](int64_t size, int64_t unit) -> int64_t { return unit ? (size * 100 + unit - 1) / unit : 0; };
  TextSizeCells cells;
  // The reply holds 32 bits: a wider text is held at the largest value.
  cells.sizeX = static_cast<int32_t>(
      std::clamp<int64_t>(hundredths(textWidth, cellWidth), INT32_MIN, INT32_MAX));
  // A single-line text is always one cell high.
  cells.sizeY = 100;
  // cellX and cellY are computed only when a base size is given, and each result is cut to 16
  // bits.
  if (baseX != 0 || baseY != 0) {
    cells.cellX = static_cast<uint16_t>(hundredths(textWidth, baseX));
    cells.cellY = static_cast<uint16_t>(hundredths(textHeight, baseY));
  }
  return cells;
}

std::string rurInfoGetFonts() {
  Json fonts = Json::array();
  for (const win::FontFaceInfo& face : win::EnumFontFaces()) {  // in code-unit order
    std::string name = win::WideToUtf8(face.face);
    // The face name is sent both as the shown text and as the value.
    fonts.push_back({{"fixed", face.fixedPitch}, {"text", name}, {"value", name}});
  }
  return JsonText({{"fonts", fonts}, {"response", true}});
}

std::optional<std::string> rurInfoMeasureFont(Worker* worker, uint32_t slot, bool device, const InfoFontParams& params) {
  if (device) {
    // Measuring on a printer needs the worker's print state; without one there is no reply.
    if (!worker) return std::nullopt;
    return MeasureOnPrinter(*worker, slot, params);
  }
  win::LOGFONTW lf = rurInfoLogFont(params, kDesktopDpi, params.escapement);
  OwnedFont font(win::CreateFontIndirectW(&lf));
  ScreenDc dc;
  if (!font.handle || !dc.handle) {
    VNT_LOG_ERROR("INFO|MISURE_FONT: the font cannot be made");
    return std::nullopt;
  }
  SelectedFont selected(dc.handle, font.handle);
  win::CharacterCell cell;
  win::TEXTMETRICW tm{};
  if (!win::MeasureCharacterCell(dc.handle, Adjustments(), &cell, &tm)) return std::nullopt;
  return MeasureReply(cell, tm, params.fixed);
}

// Uses the font already in the worker's slot when there is one; otherwise it builds one at the
// screen's vertical dpi with no escapement.
std::optional<std::string> rurInfoTextSize(Worker* worker, uint32_t slot, const InfoFontParams& params, int16_t baseX,
                                           int16_t baseY, std::string_view text) {
  ScreenDc dc;
  if (!dc.handle) return std::nullopt;
  win::HFONT slotFont = worker ? worker->GetPrint().GetRunTime().GetFont(static_cast<int32_t>(slot)) : 0;
  OwnedFont made(0);
  if (!slotFont) {
    win::LOGFONTW lf = rurInfoLogFont(params, win::GetDeviceCaps(dc.handle, win::LOGPIXELSY), 0);
    made.handle = win::CreateFontIndirectW(&lf);
    if (!made.handle) {
      VNT_LOG_ERROR("INFO|FONT_GET_TEXTSIZE: the font cannot be made");
      return std::nullopt;
    }
  }
  SelectedFont selected(dc.handle, slotFont ? slotFont : made.handle);
  win::CharacterCell cell;
  if (!win::MeasureCharacterCell(dc.handle, Adjustments(), &cell, nullptr)) return std::nullopt;

  std::u16string wide = win::Utf8ToWide(text);
  win::RECT rect{};
  // DT_CALCRECT only measures: starting from an empty rectangle, right becomes the text width and
  // bottom its height.
  win::DrawTextW(dc.handle, wide.c_str(), static_cast<int>(wide.size()), &rect, win::DT_CALCRECT | win::DT_SINGLELINE);
  int32_t baseXOut = rect.right;
  // The height is cut to 16 bits.
  int16_t baseYOut = static_cast<int16_t>(rect.bottom);
  TextSizeCells cells = rurTextSizeCells(baseXOut, baseYOut, cell.width, baseX, baseY);
  Json data = {{"base_x", baseXOut},    {"base_y", baseYOut},    {"cell_x", cells.cellX},
               {"cell_y", cells.cellY}, {"size_x", cells.sizeX}, {"size_y", cells.sizeY}};
  return JsonText({{"data", data}, {"response", true}});
}

namespace {

// The methods; each reads its parameters after the method code.
uint8_t* Encoding(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  // Only "utf8", in any case, switches the worker to code page 65001; any other name still replies
  // true and changes nothing.
  std::string encoding;
  if (!reader->GetString(&encoding)) return Reply(std::string("{\"response\": false}"), length);
  VNT_LOG_DEBUG("\tparameters - encoding:'%s'", encoding.c_str());
  if (CompareNoCase(encoding.c_str(), "utf8") == 0) {
    if (worker) worker->SetCodePage(65001);
    VNT_LOG_DEBUG("\tnew encoding %d", 65001);
  }
  return Reply(std::string("{\"response\": true}"), length);
}

uint8_t* Close(Worker* worker, util::BufferReader*, uint32_t* length) {
  // The worker leaves its connection: this reply is never sent.
  if (worker) worker->Stop();
  return Reply(std::string("{\"response\": true}"), length);
}

uint8_t* GetFonts(Worker*, util::BufferReader*, uint32_t* length) { return Reply(rurInfoGetFonts(), length); }

uint8_t* MeasureFont(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  uint32_t slot = 0;
  bool device = false;
  InfoFontParams p;
  uint32_t escapement = 0;
  // The order is slot, device, the common font parameters, escapement, charset and family; any
  // failed read sends no reply.
  if (!reader->GetULong(&slot) || !reader->GetBool(&device) || !ReadFontHead(reader, &p) ||
      !reader->GetULong(&escapement) || !reader->GetShort(&p.charset) || !reader->GetShort(&p.family))
    return nullptr;
  // The unsigned value is reinterpreted as signed: 3600 stays 3600, and values above INT32_MAX
  // become negative.
  p.escapement = static_cast<int32_t>(escapement);
  LogFontParams(device, p);
  return Reply(rurInfoMeasureFont(worker, slot, device, p), length);
}

uint8_t* TextSize(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  uint32_t slot = 0;
  InfoFontParams p;
  int16_t baseX = 0, baseY = 0;
  std::string text;
  // The text-size request has no device flag and no escapement: it always measures on the screen.
  if (!reader->GetULong(&slot) || !ReadFontHead(reader, &p) || !reader->GetShort(&p.charset) ||
      !reader->GetShort(&p.family) || !reader->GetShort(&baseX) || !reader->GetShort(&baseY) ||
      !reader->GetString(&text))
    return nullptr;
  LogFontParams(false, p);
  VNT_LOG_DEBUG("\tparameters - baseX:%d, baseY:%d, text:'%s'", baseX, baseY, text.c_str());
  return Reply(rurInfoTextSize(worker, slot, p, baseX, baseY, text), length);
}

constexpr ServiceMethod kMethods[] = {
    {kInfoEncoding, "INFO|ENCODING", Encoding},
    {kInfoClose, "INFO|CLOSE", Close},
    {kInfoGetFonts, "INFO|GET FONTS", GetFonts},
    {kInfoMeasureFont, "INFO|MISURE_FONT", MeasureFont},
    {kInfoTextSize, "INFO|FONT_GET_TEXTSIZE", TextSize},
};

}  // namespace

uint8_t* rurInfoHandler(Worker* worker, util::BufferReader* reader, uint32_t* length) {
  return rurRunMethod({kMethods, kMissingMethodAssertion}, worker, reader, length);
}
