// SET_DATA_COLUMNS, CLEAR_DATA_COLUMNS, SET_PAGE_COLUMN, GET_PAGE_COLUMN,
// CLEAR_PAGE_COLUMNS, COLUMN_VERT_ALIGN and the drawing of a record in its
// page columns.
#include "printwell/ui/win/win3columns.h"

#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "printwell/memory/handle.h"
#include "printwell/printrecords.h"
#include "printwell/printwell.h"
#include "printwell/ui/win/win3callbacks.h"
#include "printwell/ui/win/win3device.h"
#include "printwell/ui/win/win3fonts.h"
#include "printwell/ui/win/win3page.h"
#include "printwell/ui/win/win3util.h"

namespace {

// Centimetres per inch: a 300 dpi device gives 300 / 2.54, about 118.1 pixels per centimetre.
constexpr double kCentimetre = 2.54;

// The record's bytes below `length` in a zeroed record: nothing at or past
// the length is read.
PageColumn ReadRecord(const void* record, int32_t length) {
  PageColumn column{};
  // A short record leaves the trailing fields, such as the colours, at zero; a longer one is cut
  // at sizeof(PageColumn).
  memcpy(&column, record, std::min<size_t>(static_cast<size_t>(length), sizeof column));
  return column;
}

void WriteRecord(const PageColumn& column, void* record, int32_t length) {
  // No more than the caller's length is written, so a short record never receives the colour
  // fields.
  memcpy(record, &column, std::min<size_t>(static_cast<size_t>(length), sizeof column));
}

bool HasColours(int32_t length) { return length >= PW_PAGE_COLUMN_COLOURS_FROM; }

const FontObject* ColumnFont(int32_t handle) {
  // Null when the column has no font handle or no font class is registered, so callers keep the
  // cell metrics.
  if (!handle || !w_class_font) return nullptr;
  return static_cast<const FontObject*>(H_get(handle, w_class_font));
}

void TraceColumn(const char* heading, const PageColumn& c, bool colours) {
  // Colours print as -1 when the record is too short to hold them, and a zero alignment prints as
  // a space.
  SpoolTrace("%s\n start: %d\n indent: %d\n sep: %d\n font: %d\n units: %d\n alignment: %c\n transp: %d\n"
             " fontColor: %d\n fontColorNeg: %d\n",
             heading, c.start, c.indent, c.sep, c.font, c.units, c.alignment ? c.alignment : ' ', c.transp,
             colours ? c.fontColor : -1, colours ? c.fontColorNeg : -1);
}

// The size of one unit in pixels along x: LOGPIXELSX, cm, or the cell.
double UnitPixels(win::HDC dc, int units) {
  // Folds the units onto three measures: 1 and 5 are inches, 2 and 6 centimetres, and 0, 3 and 4
  // fall to the default, the cell width. Units 6 gives 6 - 4 = 2, so LOGPIXELSX / 2.54.
  switch (units % 4 == 3 ? 3 : units > 3 ? units - 4 : units) {
    case 1:
      return win::GetDeviceCaps(dc, win::LOGPIXELSX);
    case 2:
      return win::GetDeviceCaps(dc, win::LOGPIXELSX) / kCentimetre;
    default:
      return w3Page().cellWidth;
  }
}

bool EndsWithNoCase(std::u16string_view text, std::u16string_view end) {
  // An empty ending, or one at least as long as the text, never matches, so a field that is only
  // the sign does not count as negative.
  if (end.empty() || end.size() >= text.size()) return false;
  std::u16string_view tail = text.substr(text.size() - end.size());
  for (size_t i = 0; i < end.size(); ++i) {
    char16_t a = tail[i], b = end[i];
    // Only ASCII letters are folded to upper case; every other character must match exactly.
    if (a >= u'a' && a <= u'z') a = char16_t(a - 32);
    if (b >= u'a' && b <= u'z') b = char16_t(b - 32);
    if (a != b) return false;
  }
  return true;
}

std::u16string_view Trimmed(std::u16string_view text) {
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

void Draw(win::HDC dc, std::u16string_view text, win::RECT rect, win::UINT format) {
  // DrawTextExW takes a writable buffer, so the view is copied into a string of its own.
  std::u16string copy(text);
  win::DrawTextExW(dc, copy.data(), static_cast<int>(copy.size()), &rect,
                   format | win::DT_SINGLELINE | win::DT_NOPREFIX, nullptr);
}

// Draws one field in its column; the column's right edge.
int32_t DrawField(W3PageState& page, const W3PageColumn& column, int32_t right, std::u16string_view field) {
  win::HDC dc = page.dc;
  // Only columns without an alignment (' ') keep the field's surrounding blanks.
  if (column.alignment != ' ') field = Trimmed(field);
  int32_t lineHeight = page.cellHeight;
  win::HGDIOBJ previousFont = 0;
  if (const FontObject* font = ColumnFont(column.font)) {
    previousFont = win::SelectObject(dc, static_cast<win::HFONT>(font->b.handle));
    win::TEXTMETRICW tm{};
    // The line grows to the font's height plus external leading when that exceeds the cell; it
    // never shrinks below the cell.
    if (previousFont && win::GetTextMetricsW(dc, &tm))
      lineHeight = std::max<int32_t>(lineHeight, tm.tmHeight + tm.tmExternalLeading);
  }
  win::COLORREF previousColor = win::CLR_INVALID;
  if (column.color || column.negativeColor) {
    const std::u16string& sign = w3NegativeSign();
    uint32_t color = EndsWithNoCase(field, sign) ? column.negativeColor : column.color;
    // A zero colour leaves the DC's text colour unchanged, and then nothing is restored.
    if (color) previousColor = win::SetTextColor(dc, color);
  }
  int previousMode = win::SetBkMode(dc, column.transparent ? win::TRANSPARENT : win::OPAQUE);
  win::RECT rect;
  rect.left = w3Clamp(int64_t{page.left} + column.start + column.indent);
  // verticalOffset, set by w3ColumnVertAlign, lowers a column with a shorter font so its bottom
  // meets that of the tallest one.
  rect.top = w3Clamp(int64_t{page.y} + column.verticalOffset);
  rect.bottom = w3Clamp(int64_t{rect.top} + lineHeight);
  rect.right = right;
  win::RECT inner = rect;
  // The separator comes off the right edge for every aligned case; the default case draws in the
  // full rectangle.
  inner.right = w3Clamp(int64_t{right} - column.sep);
  switch (column.alignment) {
    case 'L':
      Draw(dc, field, inner, win::DT_LEFT);
      break;
    case 'R':
      Draw(dc, field, inner, win::DT_RIGHT);
      break;
    case 'C':
      Draw(dc, field, inner, win::DT_CENTER);
      break;
    case '-': {
      // Positive amounts keep the room of the sign, so both line up.
      const std::u16string& sign = w3NegativeSign();
      // Only the first 255 characters are searched for a sign character.
      std::u16string_view head = field.substr(0, 255);
      bool signed_ = std::any_of(sign.begin(), sign.end(),
                                 [&](char16_t c) { return head.find(c) != std::u16string_view::npos; });
      // A field without a sign character is moved left by the widths of the sign's characters, so
      // its digits end where a negative amount's digits end before the trailing sign.
      if (!signed_) {
        for (char16_t c : sign) {
          win::INT width = 0;
          if (win::GetCharWidthW(dc, c, c, &width)) inner.right = w3Clamp(int64_t{inner.right} - width);
        }
      }
      Draw(dc, field, inner, win::DT_RIGHT);
      break;
    }
    case 'D':
    case 'S': {
      // The point byte is widened through unsigned char so a byte above 0x7F does not turn
      // negative; the last point in the field is used.
      size_t point = field.rfind(static_cast<char16_t>(static_cast<unsigned char>(page.decimalPoint)));
      std::u16string_view whole = point == std::u16string_view::npos ? field : field.substr(0, point);
      std::u16string fraction(point == std::u16string_view::npos ? std::u16string_view() : field.substr(point));
      // 'S' shows the decimal point as a space but keeps its room.
      if (column.alignment == 'S' && !fraction.empty()) fraction[0] = u' ';
      // The whole part ends at inner.right and the fraction starts there, so every row's points
      // line up: for "12.50", "12" is right-aligned and ".50" runs on into the separator's room.
      Draw(dc, whole, inner, win::DT_RIGHT);
      if (!fraction.empty()) {
        win::RECT rest = rect;
        rest.left = inner.right;
        Draw(dc, fraction, rest, win::DT_LEFT);
      }
      break;
    }
    default:
      // Without an alignment the field is drawn from the column's left, unclipped.
      Draw(dc, field, rect, win::DT_LEFT | win::DT_NOCLIP);
      break;
  }
  // The background mode, colour and font are restored in the reverse order of their change.
  win::SetBkMode(dc, previousMode);
  if (previousColor != win::CLR_INVALID) win::SetTextColor(dc, previousColor);
  if (previousFont) win::SelectObject(dc, previousFont);
  return right;
}

}  // namespace

std::vector<std::u16string_view> w3CutFields(std::u16string_view text, const std::vector<int32_t>& positions) {
  std::vector<std::u16string_view> fields;
  size_t from = 0;
  for (int32_t position : positions) {
    // Positions are 1-based, so position p cuts before index p - 1; a position past the text gives
    // an empty field, and one below the previous position never goes back. For "ABCDEFGH" and {3,
    // 6}: "AB", "CDE", "FGH".
    size_t to = std::min(text.size(), static_cast<size_t>(std::max(position - 1, 0)));
    to = std::max(to, from);
    fields.push_back(text.substr(from, to - from));
    from = to;
  }
  // The last field always exists: whatever follows the last position, possibly empty.
  fields.push_back(text.substr(std::min(from, text.size())));
  return fields;
}

void w3DrawColumns(std::u16string_view text) {
  W3PageState& page = w3Page();
  std::vector<std::u16string_view> fields = w3CutFields(text, page.dataColumns);
  const std::vector<W3PageColumn>& columns = page.pageColumns;
  for (size_t i = 0; i < columns.size() && i < fields.size(); ++i) {
    // The first empty field ends the record; no later column is drawn, even one whose field has
    // text.
    if (fields[i].empty()) break;
    // Each column ends where the next one starts; the last ends at the page width less both
    // margins.
    int32_t right = i + 1 < columns.size()
                        ? w3Clamp(int64_t{page.left} + columns[i + 1].start)
                        : w3Clamp(int64_t{page.pageWidth} - page.right - page.left);
    page.x = DrawField(page, columns[i], right, fields[i]);
  }
  // After a line whose tallest column font exceeds the cell, y moves down by the difference, so
  // the next line starts below the tall fonts.
  if (page.tallestColumnFont > page.cellHeight)
    page.y = w3Clamp(int64_t{page.y} + page.tallestColumnFont - page.cellHeight);
}

void w3SetDataColumns(int32_t position) {
  W3PageState& page = w3Page();
  // The first position after a clear drops any old list and takes the host's decimal point, which
  // DrawField uses for 'D' and 'S' columns.
  if (!page.dataColumnsExist) {
    page.decimalPoint = w3DecimalPoint();
    page.dataColumns.clear();
    page.dataColumnsExist = true;
  }
  auto at = std::lower_bound(page.dataColumns.begin(), page.dataColumns.end(), position);
  // Keeps the list ascending and free of duplicates, as w3CutFields needs; a position set twice
  // changes nothing.
  if (at == page.dataColumns.end() || *at != position) page.dataColumns.insert(at, position);
  w3RefreshJobCopy();
}

void w3ClearDataColumns() {
  W3PageState& page = w3Page();
  page.dataColumns.clear();
  page.dataColumnsExist = false;
  w3RefreshJobCopy();
}

int32_t w3SetPageColumn(const void* record, int32_t length) {
  // A record below PW_PAGE_COLUMN_SHORT_SIZE is refused; one between that and the colour size is
  // read without colours.
  if (length < PW_PAGE_COLUMN_SHORT_SIZE) return PW_BAD_ARGUMENT;
  PageColumn given = ReadRecord(record, length);
  bool colours = HasColours(length);
  W3PageColumn column;
  {
    // The measuring DC lives only in this block, so a DC made for the call is deleted on every
    // return inside it and before the column list is touched.
    W3MeasuringDc dc;
    TraceColumn("SetPageCol passed", given, colours);
    int units = given.units;
    if (units > 6) return PW_BAD_ARGUMENT;
    if (units == 3) {
      // Units 3 come in hundredths of a cell position counted from 1: a start of 500 becomes cell
      // 4, an indent of 250 becomes 2.
      column.start = given.start / 100 - 1;
      column.indent = given.indent / 100;
      column.sep = given.sep / 100;
    } else {
      // The other units need a device to measure with; without one the call answers 0 and changes
      // nothing.
      if (!dc.get()) return 0;
      if (units == 0 || units == 4) w3ChoosePrintFont(dc.get());
      double unit = UnitPixels(dc.get(), units);
      column.start = w3Hundredths(given.start, unit);
      column.indent = w3Hundredths(given.indent, unit);
      column.sep = w3Hundredths(given.sep, unit);
      // A positive start counts from 1 and is moved to count from 0; w3GetPageColumn adds the 1
      // back.
      if (column.start > 0) --column.start;
      // Units 4 to 6 are measured from the paper's edge, so the physical offset of the printable
      // area is taken off.
      if (units >= 4) column.start = w3Clamp(int64_t{column.start} - win::GetDeviceCaps(dc.get(), win::PHYSICALOFFSETX));
    }
    column.start = std::max(column.start, 0);
  }
  SpoolTrace("w_class_font = %d\n", w_class_font);
  // A font handle is kept only when it belongs to the registered font class; any other becomes 0,
  // no font.
  column.font = (w_class_font && H_type(given.font) == w_class_font) ? given.font : 0;
  column.alignment = given.alignment;
  column.transparent = given.transp != 0;
  if (colours) {
    column.color = static_cast<uint32_t>(given.fontColor);
    column.negativeColor = static_cast<uint32_t>(given.fontColorNeg);
  }
  std::vector<W3PageColumn>& columns = w3Page().pageColumns;
  // Columns stay ordered by start: one with the same start replaces the old column, any other goes
  // in before the first column starting further right.
  auto at = std::find_if(columns.begin(), columns.end(), [&](const W3PageColumn& c) { return c.start >= column.start; });
  if (at != columns.end() && at->start == column.start)
    *at = column;
  else
    columns.insert(at, column);
  w3RefreshJobCopy();
  return 1;
}

int32_t w3GetPageColumn(int32_t number, int32_t length, void* record) {
  if (length <= PW_PAGE_COLUMN_SHORT_SIZE - 1) return PW_BAD_ARGUMENT;
  const std::vector<W3PageColumn>& columns = w3Page().pageColumns;
  if (columns.empty() || number < 1 || static_cast<size_t>(number) > columns.size()) return PW_BAD_ARGUMENT;
  // The caller's record is read first for the units it asks in; the answer is given in those
  // units.
  PageColumn answer = ReadRecord(record, length);
  const W3PageColumn column = columns[static_cast<size_t>(number - 1)];
  int units = answer.units;
  W3MeasuringDc dc;
  int64_t start = column.start;
  // Units 4 to 6 add back the physical offset that w3SetPageColumn took off, which needs a device.
  if (units >= 4 && units <= 6) {
    if (!dc.get()) return 0;
    start += win::GetDeviceCaps(dc.get(), win::PHYSICALOFFSETX);
  }
  if (units == 3) {
    // The inverse of units 3 in w3SetPageColumn: cell 4 comes back as 500.
    answer.start = w3Clamp(start * 100 + 100);
    answer.indent = w3Clamp(int64_t{column.indent} * 100);
    answer.sep = w3Clamp(int64_t{column.sep} * 100);
  } else {
    if (!dc.get()) return 0;
    if (start > 0) ++start;
    // Every units value other than 1, 2, 5 and 6 is answered in cells, after w3ChoosePrintFont on
    // the DC.
    bool cells = !(units == 1 || units == 2 || units == 5 || units == 6);
    if (cells) w3ChoosePrintFont(dc.get());
    double unit = UnitPixels(dc.get(), cells ? 0 : units);
    if (unit <= 0) {
      answer.start = answer.indent = answer.sep = 0;  // no cell to divide by
    } else {
      answer.start = w3Hundredths(start * 100, 100.0 / unit);
      answer.indent = w3Hundredths(int64_t{column.indent} * 100, 100.0 / unit);
      answer.sep = w3Hundredths(int64_t{column.sep} * 100, 100.0 / unit);
    }
  }
  answer.font = column.font;
  answer.alignment = column.alignment;
  answer.transp = column.transparent ? 1 : 0;
  if (HasColours(length)) {
    answer.fontColor = static_cast<int32_t>(column.color);
    answer.fontColorNeg = static_cast<int32_t>(column.negativeColor);
  }
  TraceColumn("GetPageCol returning", answer, HasColours(length));
  // Only length bytes go back to the caller.
  WriteRecord(answer, record, length);
  return 1;
}

int32_t w3ColumnVertAlign() {
  // Needs an open GDI job, since heights may be measured on its DC.
  if (!w3IsGdiJob()) return PW_NO_GDI_JOB;
  W3PageState& page = w3Page();
  if (page.pageColumns.empty()) return PW_NO_PAGE_COLUMNS;
  // The full height of each column's font: the font object's when the host
  // filled it, else measured on the job's DC; a column without a font has
  // the cell.
  std::vector<int32_t> heights;
  for (const W3PageColumn& column : page.pageColumns) {
    int32_t height = page.cellHeight;
    if (const FontObject* font = ColumnFont(column.font)) {
      height = font->b.fullHeight;
      if (height <= 0) {
        win::HGDIOBJ previous = win::SelectObject(page.dc, static_cast<win::HFONT>(font->b.handle));
        win::TEXTMETRICW tm{};
        if (previous && win::GetTextMetricsW(page.dc, &tm)) height = tm.tmHeight + tm.tmExternalLeading;
        if (previous) win::SelectObject(page.dc, previous);
      }
    }
    heights.push_back(height);
  }
  // pageColumns is not empty here, so heights has an element.
  int32_t tallest = *std::max_element(heights.begin(), heights.end());
  // Each offset is how much shorter the column's font is than the tallest: heights {20, 32} give
  // offsets {12, 0} and a tallest of 32.
  for (size_t i = 0; i < heights.size(); ++i) page.pageColumns[i].verticalOffset = tallest - heights[i];
  page.tallestColumnFont = tallest;
  w3RefreshJobCopy();
  return 1;
}
