// The print service's methods for fonts, lines per page, columns, text
// colour, graphics and pictures.
#include <algorithm>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "print/picture-folder.h"
#include "protocol/protocol-print-methods.h"
#include "token.h"
#include "util/log.h"
#include "worker.h"

namespace {

// MakeRequest sets the font weight to kBold when the client asks for bold and to kNormal
// otherwise; nothing between the two is ever sent.
constexpr int32_t kBold = 700;
constexpr int32_t kNormal = 400;
constexpr int32_t kDefaultCharset = 1;          // DEFAULT_CHARSET
constexpr int32_t kCharacterPrecision = 2;      // OUT_CHARACTER_PRECIS
constexpr int32_t kClipCharacterPrecision = 1;  // CLIP_CHARACTER_PRECIS
// The picture bytes shown in the debug log: a client may send megabytes.
constexpr size_t kDumpedPictureBytes = 64;

// Any nonzero byte counts as true, so a bold byte of 2 is logged as "true", the same as 1.
const char* TrueFalse(bool value) { return value ? "true" : "false"; }

// The request's face points into the caller's string, so that string must outlive every use of the
// request, here the MakeFont call. Fields not set here stay zero: escapement, orientation,
// underline and strikeout are 0 unless the caller fills them, as SetFont does.
FontRequest MakeRequest(int32_t slot, int32_t size, bool bold, bool italic, const std::u16string& face) {
  FontRequest request{};
  request.slot = slot;
  request.size = size;
  request.weight = bold ? kBold : kNormal;
  request.italic = italic ? 1 : 0;
  request.charset = kDefaultCharset;
  request.outPrecision = kCharacterPrecision;
  request.clipPrecision = kClipCharacterPrecision;
  request.face = face.c_str();
  return request;
}

// The four coordinates and the unit of both shape methods.
struct ShapeParameters {
  // Read as unsigned and cast to signed only in Record, so a wire value of 0xFFFFFFFF reaches the
  // library as -1.
  uint32_t startx = 0, starty = 0, stopx = 0, stopy = 0;
  uint16_t units = 0, shape = 0;

  // Reads in the order startx, starty, stopx, stopy and stops at the first read that fails; false
  // then means the request ended too early.
  bool ReadCorners(util::BufferReader& in) {
    return in.GetULong(&startx) && in.GetULong(&starty) && in.GetULong(&stopx) && in.GetULong(&stopy);
  }
  // The record is heap-owned by the caller's unique_ptr while Spool runs. MoveToPos reads it again
  // afterwards, so it must stay alive until the reply is built.
  std::unique_ptr<GraphShape> Record() const {
    auto record = std::make_unique<GraphShape>();
    *record = GraphShape{static_cast<int32_t>(startx), static_cast<int32_t>(starty), static_cast<int32_t>(stopx),
                         static_cast<int32_t>(stopy), static_cast<int16_t>(units), static_cast<int16_t>(shape)};
    return record;
  }
};

// A 100-byte picture shows its first 64 bytes followed by "... (100 bytes)"; a 10-byte one shows
// all 10 bytes and " (10 bytes)".
std::string PictureDump(std::span<const uint8_t> bytes) {
  size_t shown = std::min(bytes.size(), kDumpedPictureBytes);
  return HexDump(bytes.data(), shown) + util::Format("%s (%zu bytes)", shown < bytes.size() ? "..." : "", bytes.size());
}

}  // namespace

// On the wire the shape comes first, then the corners, then the units. MoveToPos reads units
// before shape, so the two reads must not be shared.
std::string rurPrintGraphDraw(PrintCall& call) {
  ShapeParameters p;
  if (!call.in.GetUShort(&p.shape) || !p.ReadCorners(call.in) || !call.in.GetUShort(&p.units))
    return RetCodeFalseReply(call);
  VNT_LOG_DEBUG("\tparameters - shape:%hu, startx:%u, starty:%u, stopx:%u, stopy:%u, units:%hu", p.shape, p.startx,
                p.starty, p.stopx, p.stopy, p.units);
  auto record = p.Record();
  // Spool reports success with a positive value; zero or a negative value gives the failure reply.
  if (call.print.Spool(PW_GRAPH_DRAW, 0, 0, record.get()) <= 0) return RetCodeFalseReply(call);
  return "{\"response\": {\"retCode\":true}}";
}

std::string rurPrintGraphBrush(PrintCall& call) {
  uint16_t style = 0;
  uint32_t color = 0;
  // The colour is stored in the record as read, with no conversion.
  if (!call.in.GetUShort(&style) || !call.in.GetULong(&color)) return RetCodeFalseReply(call);
  VNT_LOG_DEBUG("\tparameters - brush_style:%hu, brush_color:%u", style, color);
  auto record = std::make_unique<GraphBrush>();
  record->style = static_cast<int16_t>(style);
  record->color = color;
  if (call.print.Spool(PW_GRAPH_BRUSH, 0, 0, record.get()) <= 0) return RetCodeFalseReply(call);
  return "{\"response\":{\"retCode\":true}}";
}

std::string rurPrintGraphPen(PrintCall& call) {
  uint16_t style = 0, width = 0;
  uint32_t color = 0;
  if (!call.in.GetUShort(&style) || !call.in.GetUShort(&width) || !call.in.GetULong(&color))
    return RetCodeFalseSpaced(call);
  VNT_LOG_DEBUG("\tparameters - style:%hu, width:%hu, color:%u", style, width, color);
  auto record = std::make_unique<GraphPen>();
  *record = GraphPen{static_cast<int16_t>(style), static_cast<int16_t>(width), color};
  if (call.print.Spool(PW_GRAPH_PEN, 0, 0, record.get()) <= 0) return RetCodeFalseSpaced(call);
  return "{\"response\":{\"retCode\":true}}";
}

// If any of the six fixed fields is missing, the method answers false before the picture folder is
// touched.
std::string rurPrintBitmap(PrintCall& call) {
  std::string fileName;
  uint32_t row = 0, col = 0, width = 0, height = 0;
  uint16_t flags = 0;
  if (!call.in.GetString(&fileName) || !call.in.GetULong(&row) || !call.in.GetULong(&col) ||
      !call.in.GetULong(&width) || !call.in.GetULong(&height) || !call.in.GetUShort(&flags))
    return "{\"response\":false}";
  std::span<const uint8_t> bytes;
  // The span only views the request's bytes; nothing is copied here.
  call.in.GetBufferView(&bytes);  // without the bytes the picture is empty
  VNT_LOG_DEBUG("\tparameters - fileName:%s, bitmap:%s, col:%u, row:%u, width:%u, height:%u, flags:%hu",
                fileName.c_str(), PictureDump(bytes).c_str(), col, row, width, height, flags);

  // The picture goes to a file of its own name in the worker's private
  // folder for as long as the method runs. Once there, the request's copy of
  // it goes: a large picture is loaded and drawn without it.
  PictureFile file = call.print.GetPictureFolder().Write(fileName, bytes);
  // This call must follow Write. After it, the request's bytes may be gone, so neither `bytes` nor
  // the reader may be used again.
  call.worker.ReleaseRequest();
  if (!file.IsOpen()) return "{\"response\":false}";
  VNT_LOG_DEBUG("\topen temporary file - fileName:'%s'", file.Path().c_str());
  // A zero handle means the picture could not be loaded. The file stays open until the method
  // returns, so its path is still valid during loading.
  int32_t handle = call.print.MakeBitmap(file.Path());
  if (!handle) return "{\"response\":false}";
  auto record = std::make_unique<BitmapPrint>();
  *record = BitmapPrint{handle, static_cast<int32_t>(row), static_cast<int32_t>(col), static_cast<int32_t>(height),
                        static_cast<int32_t>(width), flags, {}};
  return call.print.Spool(PW_PRINT_BITMAP, 0, 0, record.get()) > 0 ? "{\"response\":true}" : "{\"response\":false}";
}

std::string rurPrintMoveToPos(PrintCall& call) {
  ShapeParameters p;
  if (!p.ReadCorners(call.in) || !call.in.GetUShort(&p.units) || !call.in.GetUShort(&p.shape))
    return RetCodeFalseReply(call);
  VNT_LOG_DEBUG("\tparameters - startx:%u, starty:%u, stopx:%u, stopy:%u, units:%hu, shape:%hu", p.startx, p.starty,
                p.stopx, p.stopy, p.units, p.shape);
  auto record = p.Record();
  if (call.print.Spool(PW_SET_CURSOR, 0, 0, record.get()) <= 0) return RetCodeFalseReply(call);
  // The library leaves the previous position in stopx and stopy.
  return rurPrintResponse({{"retCode", true}, {"retval", 1}, {"oldX", record->stopx}, {"oldY", record->stopy}});
}

std::string rurPrintSetTextColor(PrintCall& call) {
  uint32_t color = 0;
  if (!call.in.GetULong(&color)) return RetCodeFalseReply(call);
  VNT_LOG_DEBUG("\tparameters - text_color:%u", color);
  // A colour of 0xFFFFFFFF becomes -1 in the record.
  auto record = std::make_unique<int32_t>(static_cast<int32_t>(color));
  // The library answers the previous colour, or a negative failure.
  int32_t result = call.print.Spool(PW_SET_TEXT_COLOR, 0, 0, record.get());
  // Unlike the other methods, a result of 0 counts as success here, since a previous colour of 0
  // is a valid answer.
  if (result < 0) return RetCodeFalseReply(call);
  return rurPrintResponse({{"retCode", true}, {"value", result}});
}

std::string rurPrintSetFont(PrintCall& call) {
  uint32_t slot = 0, size = 0, escapement = 0;
  std::string name;
  bool bold = false, italic = false, underline = false, strikeout = false;
  int16_t unused1 = 0, unused2 = 0;
  // The two shorts after strikeout are read only to move past them; their values are dropped.
  if (!call.in.GetULong(&slot) || !call.in.GetString(&name) || !call.in.GetULong(&size) || !call.in.GetBool(&bold) ||
      !call.in.GetBool(&italic) || !call.in.GetBool(&underline) || !call.in.GetBool(&strikeout) ||
      !call.in.GetShort(&unused1) || !call.in.GetShort(&unused2) || !call.in.GetULong(&escapement))
    return "{\"response\": false}";
  VNT_LOG_DEBUG(
      "\tparameters - fontName:'%s', fontSize:%u, bold:%hhu, italic:%hhu, underline:%hhu, strikeout:%hhu, "
      "escapement: %d",
      name.c_str(), size, static_cast<uint8_t>(bold), static_cast<uint8_t>(italic), static_cast<uint8_t>(underline),
      static_cast<uint8_t>(strikeout), static_cast<int32_t>(escapement));
  std::u16string face = win::Utf8ToWide(name);
  FontRequest request = MakeRequest(static_cast<int32_t>(slot), static_cast<int32_t>(size), bold, italic, face);
  // Escapement and orientation both take the client's one angle; a value above INT32_MAX turns
  // negative.
  request.escapement = request.orientation = static_cast<int32_t>(escapement);
  request.underline = underline ? 1 : 0;
  request.strikeout = strikeout ? 1 : 0;
  // MakeFont's handle is spooled as it is, even 0, so the reply depends only on the Spool result.
  auto handle = std::make_unique<int32_t>(call.print.MakeFont(request));
  return call.print.Spool(PW_SET_FONT, 0, 0, handle.get()) > 0 ? "{\"response\": true}" : "{\"response\": false}";
}

std::string rurPrintSetStdFont(PrintCall& call) {
  uint8_t font = 0;
  if (!call.in.GetUChar(&font)) return "{\"response\": false}";
  VNT_LOG_DEBUG("\tparameters - stdFont:%hhu", font);
  auto record = std::make_unique<uint8_t>(font);
  return call.print.Spool(PW_SET_STD_FONT, 0, 0, record.get()) > 0 ? "{\"response\": true}" : "{\"response\": false}";
}

std::string rurPrintSetPageLines(PrintCall& call) {
  uint32_t lines = 0;
  if (!call.in.GetULong(&lines)) return RetCodeFalseReply(call);
  VNT_LOG_DEBUG("\tparameters - lines_per_page:%u", lines);
  // The library reads an int16 from a 4-byte record: the low 16 bits.
  auto record = std::make_unique<int16_t[]>(2);
  // Only the low 16 bits survive: 70000 lines becomes 4464. record[1] stays zero because
  // make_unique value-initialises the array.
  record[0] = static_cast<int16_t>(lines);
  if (call.print.Spool(PW_SET_LINES_PER_PAGE, 0, 0, record.get()) <= 0) return RetCodeFalseReply(call);
  return "{\"response\": true}";
}

std::string rurPrintSetColumns(PrintCall& call) {
  uint32_t column = 0, start = 0, indent = 0, separation = 0, slot = 0, size = 0;
  std::string name;
  uint8_t bold = 0, italic = 0, units = 0, alignment = 0;
  bool transparent = false;
  if (!call.in.GetULong(&column) || !call.in.GetULong(&start) || !call.in.GetULong(&indent) ||
      !call.in.GetULong(&separation) || !call.in.GetULong(&slot) || !call.in.GetString(&name) ||
      !call.in.GetULong(&size) || !call.in.GetUChar(&bold) || !call.in.GetUChar(&italic) ||
      !call.in.GetUChar(&units) || !call.in.GetUChar(&alignment) || !call.in.GetBool(&transparent))
    return RetCodeFalseReply(call);
  VNT_LOG_DEBUG(
      "\tparameters - column:%u, start:%u, indent:%u, separation:%u, fontName:'%s', fontSize:%u, bold:%s, "
      "italic:%s, units:%hhu, alignment:%hhu, transp:%s",
      column, start, indent, separation, name.c_str(), size, TrueFalse(bold), TrueFalse(italic), units, alignment,
      TrueFalse(transparent));
  // The column number is not passed: the library orders columns by start.
  int32_t font = 0;
  // A font is made only when the slot, read as signed, is positive and the size is nonzero. A slot
  // of 0xFFFFFFFF becomes -1, so the column gets font 0.
  if (static_cast<int32_t>(slot) > 0 && size > 0) {
    std::u16string face = win::Utf8ToWide(name);
    font = call.print.MakeFont(
        MakeRequest(static_cast<int32_t>(slot), static_cast<int32_t>(size), bold != 0, italic != 0, face));
  }
  auto record = std::make_unique<PageColumn>();
  *record = PageColumn{static_cast<int32_t>(start), static_cast<int32_t>(indent), static_cast<int32_t>(separation),
                       font, units, static_cast<char>(alignment), static_cast<uint8_t>(transparent ? 1 : 0), 0, 0, 0};
  // The type is the record's length: 28 says it carries the two colours.
  if (call.print.Spool(PW_SET_PAGE_COLUMN, sizeof(PageColumn), 0, record.get()) <= 0) return RetCodeFalseReply(call);
  return "{\"response\":{\"retCode\":true}}";
}

std::string rurPrintSetDataColumns(PrintCall& call) {
  uint32_t column = 0;
  uint8_t decimalPoint = 0;
  if (!call.in.GetULong(&column) || !call.in.GetUChar(&decimalPoint)) return "{\"response\": false}";
  VNT_LOG_DEBUG("\tparameters - column:%u", column);
  // One hold of the spooler lock: no other worker's data columns can take
  // this decimal point, nor this call another's.
  std::lock_guard<std::recursive_mutex> guard(ImportRunTimeFn::SpoolerLock());
  // The decimal point byte is read and set here but never logged.
  SetDecimalPoint(decimalPoint);
  int32_t result = call.print.Spool(PW_SET_DATA_COLUMNS, static_cast<int32_t>(column), 0, nullptr);
  return result > 0 ? "{\"response\": true}" : "{\"response\": false}";
}

// Takes no parameters; any Spool result of zero or below is answered as false.
std::string rurPrintClearColumns(PrintCall& call) {
  return call.print.Spool(PW_CLEAR_PAGE_COLUMNS, 0, 0, nullptr) > 0 ? "{\"response\":true}" : "{\"response\":false}";
}

std::string rurPrintClearDataColumns(PrintCall& call) {
  return call.print.Spool(PW_CLEAR_DATA_COLUMNS, 0, 0, nullptr) > 0 ? "{\"response\": true}"
                                                                      : "{\"response\": false}";
}
