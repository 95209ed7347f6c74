// The PDF writer of text documents (see pdfwriter.h).
#include "platform/gdi/pdfwriter.h"

#include <hb-ot.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>

#include "platform/codepage.h"
#include "platform/gdi/fontsubset.h"

namespace win::gdi {

namespace {

// A number as PDF writes it: at most `decimals` places, no trailing zeros.
void AppendNumber(std::string& out, double value, int decimals = 3) {
  char text[400];  // room for any double in fixed notation
  // Fixed notation with `decimals` places; e.g. 1.5 with 3 places gives 1.500, which is trimmed
  // below to 1.5.
  auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  // On failure a 0 is written, so the operator still has its operand.
  if (error != std::errc()) {
    out += '0';
    return;
  }
  char* last = end;
  // Zeros are trimmed only after a point, so 100 keeps its zeros while 2.000 becomes 2.
  if (std::find(text, end, '.') != end) {
    while (last[-1] == '0') --last;
    if (last[-1] == '.') --last;
  }
  std::string_view number(text, static_cast<size_t>(last - text));
  // A tiny negative value such as -0.0001 rounds to -0.000, is trimmed to -0, and is written as 0.
  if (number == "-0") number = "0";
  out += number;
}

// Numbers separated by spaces.
void AppendNumbers(std::string& out, std::initializer_list<double> values, int decimals = 3) {
  // No separator before the first value, one space before each later one.
  const char* separator = "";
  for (double value : values) {
    out += separator;
    AppendNumber(out, value, decimals);
    separator = " ";
  }
}

void AppendInteger(std::string& out, int64_t value) {
  char text[24];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  out.append(text, static_cast<size_t>(end - text));
}

// An indirect reference to generation 0 of object `number`, e.g. 12 0 R.
void AppendReference(std::string& out, uint32_t number) {
  AppendInteger(out, number);
  out += " 0 R";
}

constexpr char kHex[] = "0123456789abcdef";

// Exactly four lowercase hex digits of the low 16 bits, most significant first.
void AppendHex16(std::string& out, uint32_t value) {
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

// A character as UTF-16BE hex digits.
void AppendUtf16Hex(std::string& out, char32_t c) {
  // Characters above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which gives
  // D83D and DE00.
  if (c >= 0x10000) {
    AppendHex16(out, 0xD800 + ((c - 0x10000) >> 10));
    AppendHex16(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
  } else {
    AppendHex16(out, c);
  }
}

// A text string of the document information: literal when it is printable
// ASCII, else UTF-16BE with its byte-order mark.
std::string TextString(std::string_view utf8) {
  // Any byte outside 0x20 to 0x7E, including every byte of a UTF-8 multibyte sequence, selects the
  // UTF-16 form.
  bool plain = std::all_of(utf8.begin(), utf8.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  std::string out;
  if (plain) {
    out += '(';
    for (char c : utf8) {
      // Parentheses and backslashes are escaped with a backslash inside a PDF literal string.
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    out += ')';
    return out;
  }
  // The FEFF byte-order mark marks the hex string as UTF-16BE.
  out = "<feff";
  for (char16_t unit : Utf8ToWide(utf8)) AppendHex16(out, unit);
  out += '>';
  return out;
}

// A PostScript name as a PDF name: its letters, digits and - _ . only.
std::string NameOf(hb_face_t* face, size_t number) {
  char buffer[128];
  unsigned int length = sizeof buffer;
  // length goes in as the buffer size and comes back as the number of bytes written.
  hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &length, buffer);
  std::string name;
  for (unsigned int i = 0; i < length && buffer[i]; ++i) {
    char c = buffer[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.')
      name += c;
  }
  // Falls back to Font followed by the number, e.g. Font2, when no usable character is left.
  return name.empty() ? "Font" + std::to_string(number) : name;
}

// The signed big-endian 16-bit value at p.
int16_t S16(const uint8_t* p) { return int16_t(p[0] << 8 | p[1]); }

// A table's bytes, empty when the face has none.
std::string_view TableOf(hb_face_t* face, hb_tag_t tag, hb_blob_t** keep) {
  *keep = hb_face_reference_table(face, tag);
  unsigned int size = 0;
  const char* data = hb_blob_get_data(*keep, &size);
  return data ? std::string_view(data, size) : std::string_view();
}

}  // namespace

// One entry per distinct hb_face_t; its position in _fonts is the n of the /Fn resource name.
struct PdfWriter::EmbeddedFont {
  hb_face_t* face;
  hb_font_t* metrics;  // in font units
  unsigned int unitsPerEm;
  uint32_t object;  // its Type0 font
  std::vector<char32_t> shows;  // the character each glyph shows; 0: unused
  std::vector<int32_t> widths;  // in thousandths of an em; -1: not looked up
  ~EmbeddedFont() {
    hb_font_destroy(metrics);
    hb_face_destroy(face);
  }
  // Each width is looked up once and then cached; e.g. an advance of 1229 in a 2048-unit em gives
  // lround(600.1) = 600.
  int32_t Width(uint16_t id) {
    if (widths[id] < 0)
      widths[id] = static_cast<int32_t>(std::lround(hb_font_get_glyph_h_advance(metrics, id) * 1000.0 / unitsPerEm));
    return widths[id];
  }
};

PdfWriter::PdfWriter(FILE* file) : _file(file) {
  // Writes the header and a binary comment line, then reserves the numbers of the catalog, page
  // tree and shared resources so pages can refer to them; Finish writes their bodies.
  Write("%PDF-1.5\n%\xb5\xed\xae\xfb\n");
  _catalog = NewObject();
  _pages = NewObject();
  _resources = NewObject();
}

PdfWriter::~PdfWriter() {
  if (_zlibReady) deflateEnd(&_zlib);
}

uint32_t PdfWriter::NewObject() {
  // An offset of 0 marks a number reserved but not yet written; BeginObject fills in the real
  // offset for the cross-reference table.
  _objects.push_back(0);
  return static_cast<uint32_t>(_objects.size() - 1);
}

void PdfWriter::BeginObject(uint32_t number) {
  // Records where the object starts, for its cross-reference entry.
  _objects[number] = _offset;
  std::string head;
  AppendInteger(head, number);
  head += " 0 obj\n";
  Write(head);
}

void PdfWriter::Write(std::string_view bytes) {
  if (_writeFailed) return;
  // After a short write the flag is set and later writes are skipped, while _offset still grows by
  // each intended size.
  if (std::fwrite(bytes.data(), 1, bytes.size(), _file) != bytes.size()) _writeFailed = true;
  _offset += bytes.size();
}

// A stream object, deflated.
void PdfWriter::WriteStream(uint32_t number, std::string_view dictionary, std::string_view data) {
  if (!_zlibReady) {
    // The fastest level: page text is mostly short repeated operators, which
    // it packs almost as well as the default. A small window and hash (about
    // 100 KiB in all) keep the job's peak memory down.
    _zlibReady = deflateInit2(&_zlib, Z_BEST_SPEED, Z_DEFLATED, 13, 6, Z_DEFAULT_STRATEGY) == Z_OK;
    // Without a working compressor the whole document is marked failed.
    if (!_zlibReady) {
      _writeFailed = true;
      return;
    }
  } else {
    // Later streams reuse the same compressor state after a reset instead of a new init.
    deflateReset(&_zlib);
  }
  // deflateBound gives room enough for a single Z_FINISH call to complete the stream.
  _compressed.resize(deflateBound(&_zlib, static_cast<uLong>(data.size())));
  _zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  _zlib.avail_in = static_cast<uInt>(data.size());
  _zlib.next_out = reinterpret_cast<Bytef*>(_compressed.data());
  _zlib.avail_out = static_cast<uInt>(_compressed.size());
  // The one Z_FINISH call must compress everything; any result but Z_STREAM_END fails the
  // document.
  if (deflate(&_zlib, Z_FINISH) != Z_STREAM_END) {
    _writeFailed = true;
    return;
  }
  // Only the used part of the buffer is written, and its size becomes /Length.
  std::string_view body(_compressed.data(), _compressed.size() - _zlib.avail_out);
  BeginObject(number);
  std::string head = "<< /Length ";
  AppendInteger(head, static_cast<int64_t>(body.size()));
  head += " /Filter /FlateDecode";
  // The caller's extra keys, each with its own leading space, such as /Length1.
  head += dictionary;
  head += " >>\nstream\n";
  Write(head);
  Write(body);
  Write("\nendstream\nendobj\n");
}

int PdfWriter::Font(hb_face_t* face) {
  // Each face is embedded once; a face seen before returns its earlier index.
  for (size_t i = 0; i < _fonts.size(); ++i)
    if (_fonts[i]->face == face) return static_cast<int>(i);
  hb_blob_t* glyf = nullptr;
  hb_blob_t* loca = nullptr;
  bool outlines = !TableOf(face, HB_TAG('g', 'l', 'y', 'f'), &glyf).empty();
  outlines = !TableOf(face, HB_TAG('l', 'o', 'c', 'a'), &loca).empty() && outlines;
  hb_blob_destroy(glyf);
  hb_blob_destroy(loca);
  unsigned int glyphs = hb_face_get_glyph_count(face);
  // Only faces with glyf and loca outlines, no variation data, and between 1 and 65536 glyphs are
  // embedded; -1 means the face is refused.
  if (!outlines || hb_ot_var_has_data(face) || glyphs == 0 || glyphs > 65536) return -1;
  auto font = std::make_unique<EmbeddedFont>();
  font->face = hb_face_reference(face);
  font->metrics = hb_font_create(face);
  // At least 1, so width scaling never divides by zero.
  font->unitsPerEm = std::max(1u, hb_face_get_upem(face));
  // The Type0 font's number is reserved now so pages can name it; WriteFont writes its body at
  // Finish.
  font->object = NewObject();
  font->shows.assign(glyphs, 0);
  font->widths.assign(glyphs, -1);
  _fonts.push_back(std::move(font));
  return static_cast<int>(_fonts.size() - 1);
}

bool PdfWriter::CanShow(int font, uint16_t id, char32_t character) const {
  const EmbeddedFont& f = *_fonts[static_cast<size_t>(font)];
  // Under Identity-H each glyph id maps to one character in the ToUnicode map, so a glyph may show
  // only the character first recorded for it; character 0 is refused because 0 marks an unused
  // glyph.
  return id < f.shows.size() && character != 0 && (f.shows[id] == 0 || f.shows[id] == character);
}

void PdfWriter::BeginPage(double width, double height) {
  _content.clear();
  _pageWidth = width;
  _pageHeight = height;
  _pageOpen = true;
  // The cached fill and character spacing are reset because each page's content stream starts from
  // the PDF defaults of black fill and zero spacing.
  _fill = 0;
  _charSpacing = 0;
  // Points from the top-left corner, y downwards.
  _content += "1 0 0 -1 0 ";
  AppendNumber(_content, height);
  // E.g. height 792 gives 1 0 0 -1 0 792 cm, which flips y and moves the origin to the top edge.
  _content += " cm\n";
}

void PdfWriter::SetFill(uint32_t rgb) {
  // The operator is skipped when the colour is already current.
  if (rgb == _fill) return;
  _fill = rgb;
  // Red sits in the low byte: 0x0000FF gives 1 0 0 rg.
  AppendNumbers(_content, {(rgb & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, ((rgb >> 16) & 0xFF) / 255.0}, 4);
  _content += " rg\n";
}

void PdfWriter::FillRect(double x, double y, double width, double height, uint32_t rgb) {
  SetFill(rgb);
  // The rectangle is in the flipped page space, so y is its top edge.
  AppendNumbers(_content, {x, y, width, height});
  _content += " re f\n";
}

// Each glyph at its own origin: the font's advance plus the character
// spacing (Tc) of the run, which carries the difference between the
// font's advance and the pixel cell of the first pair, and a TJ adjustment
// where a glyph is still off by more than a hundred-thousandth of an em.
void PdfWriter::ShowGlyphs(int font, double emX, double emY, double y, std::span<const PdfGlyph> glyphs, uint32_t rgb) {
  // An empty run writes nothing; emX 0 would also divide by zero in the spacing below.
  if (glyphs.empty() || emX == 0) return;
  EmbeddedFont& f = *_fonts[static_cast<size_t>(font)];
  // Records each glyph's character for the ToUnicode map and the subset; the pairs are expected to
  // have passed CanShow.
  for (const PdfGlyph& g : glyphs) f.shows[g.id] = g.character;
  SetFill(rgb);
  _content += "BT\n/F";
  AppendInteger(_content, font);
  _content += " 1 Tf\n";
  // Tf uses size 1 and the text matrix carries the size; -emY undoes the page's y flip so glyphs
  // stand upright.
  AppendNumbers(_content, {emX, 0, 0, -emY, glyphs[0].x, y}, 4);
  _content += " Tm\n";
  // Positions in text space: ems of the font.
  double origin = glyphs[0].x;
  if (glyphs.size() > 1) {
    // Tc is chosen so the second glyph lands exactly: emX 12, x0 100, x1 107.5 and a first advance
    // of 600 give 7.5/12 - 0.6 = 0.025 em.
    double spacing = (glyphs[1].x - origin) / emX - f.Width(glyphs[0].id) / 1000.0;
    std::string value;
    AppendNumber(value, spacing, 6);
    // The value is read back from its written text, so the pen below follows exactly what a viewer
    // uses.
    double written = std::strtod(value.c_str(), nullptr);
    // Tc persists across text objects on the page, so it is written only when it changes.
    if (written != _charSpacing) {
      _charSpacing = written;
      _content += value;
      _content += " Tc\n";
    }
  }
  _content += "[<";
  double pen = 0;
  for (size_t i = 0; i < glyphs.size(); ++i) {
    if (i > 0) {
      // pen is where a viewer would place glyph i without adjustments: the previous advance plus
      // Tc, in ems.
      pen += f.Width(glyphs[i - 1].id) / 1000.0 + _charSpacing;
      double off = (glyphs[i].x - origin) / emX - pen;
      // A TJ number moves the next glyph left by that many thousandths of an em, hence the minus;
      // an offset of 0.0123 em gives -12.3.
      double adjustment = std::round(-off * 1e5) / 100.0;  // thousandths of an em, two places
      if (adjustment != 0) {
        _content += '>';
        AppendNumber(_content, adjustment, 2);
        _content += '<';
        // The adjustment moves the pen too, so later glyphs are measured from where this one
        // actually lands.
        pen -= adjustment / 1000.0;
      }
    }
    AppendHex16(_content, glyphs[i].id);
  }
  _content += ">] TJ\nET\n";
}

bool PdfWriter::EndPage() {
  // With no open page nothing is written; the result only reports earlier failures.
  if (!_pageOpen) return !_writeFailed;
  _pageOpen = false;
  uint32_t content = NewObject();
  WriteStream(content, "", _content);
  uint32_t page = NewObject();
  BeginObject(page);
  std::string dictionary = "<< /Type /Page /Parent ";
  AppendReference(dictionary, _pages);
  dictionary += " /MediaBox [";
  AppendNumbers(dictionary, {0, 0, _pageWidth, _pageHeight});
  dictionary += "] /Contents ";
  AppendReference(dictionary, content);
  dictionary += " /Resources ";
  AppendReference(dictionary, _resources);
  dictionary += " >>\nendobj\n";
  Write(dictionary);
  // The page numbers gathered here become the /Kids of the page tree in Finish.
  _pageObjects.push_back(page);
  return !_writeFailed;
}

bool PdfWriter::WriteFont(size_t number) {
  EmbeddedFont& font = *_fonts[number];
  std::vector<uint16_t> used;
  // Used glyphs come out in ascending id order, which the /W runs and the ToUnicode map rely on.
  for (size_t id = 0; id < font.shows.size(); ++id)
    if (font.shows[id]) used.push_back(static_cast<uint16_t>(id));
  hb_blob_t* blob = hb_face_reference_blob(font.face);
  unsigned int size = 0;
  const char* data = hb_blob_get_data(blob, &size);
  std::vector<uint8_t> subset;
  bool subsetted = data && SubsetTrueType(std::span(reinterpret_cast<const uint8_t*>(data), size),
                                          hb_face_get_index(font.face), used, subset);
  hb_blob_destroy(blob);
  // A missing blob or a failed subset makes this font, and so Finish, fail.
  if (!subsetted) return false;

  // The subset's tag: six letters from the glyphs it holds.
  std::string name = NameOf(font.face, number);
  // An FNV-1a 64-bit hash over the name and the used glyph ids, turned into six base-26 letters,
  // gives a tag like ABCDEF+Name; the same font with the same glyphs always gives the same tag.
  uint64_t hash = 14695981039346656037ull;
  for (char c : name) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  for (uint16_t id : used) hash = (hash ^ id) * 1099511628211ull;
  std::string tagged;
  for (int i = 0; i < 6; ++i, hash /= 26) tagged += char('A' + hash % 26);
  tagged += '+';
  tagged += name;

  // Four more object numbers: the descendant CID font, its descriptor, the font file and the
  // ToUnicode CMap.
  uint32_t type0 = font.object, cidFont = NewObject(), descriptor = NewObject(), file = NewObject(),
           toUnicode = NewObject();
  std::string out;
  BeginObject(type0);
  out = "<< /Type /Font /Subtype /Type0 /BaseFont /" + tagged + " /Encoding /Identity-H /DescendantFonts [";
  AppendReference(out, cidFont);
  out += "] /ToUnicode ";
  AppendReference(out, toUnicode);
  out += " >>\nendobj\n";
  Write(out);

  BeginObject(cidFont);
  out = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + tagged +
        " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor ";
  AppendReference(out, descriptor);
  out += " /CIDToGIDMap /Identity /W [";
  // Consecutive ids share one /W entry: ids 3, 4, 5 and 9 give 3 [w3 w4 w5] 9 [w9].
  for (size_t i = 0; i < used.size();) {
    size_t end = i + 1;
    while (end < used.size() && used[end] == used[end - 1] + 1) ++end;
    out += ' ';
    AppendInteger(out, used[i]);
    out += " [";
    for (size_t k = i; k < end; ++k) {
      if (k > i) out += ' ';
      AppendInteger(out, font.Width(used[k]));
    }
    out += ']';
    i = end;
  }
  out += " ] >>\nendobj\n";
  Write(out);

  // The descriptor from the font's head, hhea and post tables.
  auto em = [&](int value) { return static_cast<int64_t>(std::lround(value * 1000.0 / font.unitsPerEm)); };
  hb_blob_t* keep;
  std::string_view head = TableOf(font.face, HB_TAG('h', 'e', 'a', 'd'), &keep);
  int box[4] = {0, 0, 0, 0};
  // head holds xMin, yMin, xMax and yMax as signed 16-bit values from offset 36; a shorter table
  // leaves the box at zero.
  if (head.size() >= 44)
    for (int i = 0; i < 4; ++i) box[i] = S16(reinterpret_cast<const uint8_t*>(head.data()) + 36 + 2 * i);
  hb_blob_destroy(keep);
  std::string_view post = TableOf(font.face, HB_TAG('p', 'o', 's', 't'), &keep);
  double italicAngle = 0;
  bool fixedPitch = false;
  if (post.size() >= 16) {
    auto* p = reinterpret_cast<const uint8_t*>(post.data());
    // post holds italicAngle as 16.16 fixed point at offset 4 and isFixedPitch as a 32-bit value
    // at offset 12.
    italicAngle = S16(p + 4) + (p[6] << 8 | p[7]) / 65536.0;
    fixedPitch = (p[12] | p[13] | p[14] | p[15]) != 0;
  }
  hb_blob_destroy(keep);
  hb_position_t ascender = 0, descender = 0, capHeight = 0;
  hb_ot_metrics_get_position(font.metrics, HB_OT_METRICS_TAG_HORIZONTAL_ASCENDER, &ascender);
  hb_ot_metrics_get_position(font.metrics, HB_OT_METRICS_TAG_HORIZONTAL_DESCENDER, &descender);
  // A font without a cap height uses its ascender instead.
  if (!hb_ot_metrics_get_position(font.metrics, HB_OT_METRICS_TAG_CAP_HEIGHT, &capHeight)) capHeight = ascender;
  BeginObject(descriptor);
  out = "<< /Type /FontDescriptor /FontName /" + tagged + " /Flags ";
  // The PDF descriptor flags: 4 is symbolic, 1 is fixed pitch, 64 is italic.
  AppendInteger(out, 4 | (fixedPitch ? 1 : 0) | (italicAngle != 0 ? 64 : 0));
  out += " /FontBBox [";
  for (int value : box) {
    out += ' ';
    AppendInteger(out, em(value));
  }
  out += " ] /ItalicAngle ";
  AppendNumber(out, italicAngle, 2);
  out += " /Ascent ";
  AppendInteger(out, em(ascender));
  out += " /Descent ";
  AppendInteger(out, em(descender));
  out += " /CapHeight ";
  AppendInteger(out, em(capHeight));
  out += " /StemV 80 /FontFile2 ";
  AppendReference(out, file);
  out += " >>\nendobj\n";
  Write(out);

  std::string length1 = " /Length1 ";
  // /Length1 is the size of the font program before compression.
  AppendInteger(length1, static_cast<int64_t>(subset.size()));
  WriteStream(file, length1, std::string_view(reinterpret_cast<const char*>(subset.data()), subset.size()));

  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <ffff>\nendcodespacerange\n";
  // Entries go in blocks of at most 100 per beginbfchar, the CMap limit; 250 glyphs give 100, 100
  // and 50.
  for (size_t i = 0; i < used.size(); i += 100) {
    size_t end = std::min(used.size(), i + 100);
    AppendInteger(map, static_cast<int64_t>(end - i));
    map += " beginbfchar\n";
    for (size_t k = i; k < end; ++k) {
      map += '<';
      AppendHex16(map, used[k]);
      map += "> <";
      // Each glyph id maps to its recorded character as UTF-16BE.
      AppendUtf16Hex(map, font.shows[used[k]]);
      map += ">\n";
    }
    map += "endbfchar\n";
  }
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  WriteStream(toUnicode, "", map);
  return !_writeFailed;
}

bool PdfWriter::Finish(std::string_view title, std::string_view creator) {
  // An open page is closed first, so its contents reach the file.
  if (_pageOpen) EndPage();
  bool fontsWritten = true;
  // Fonts are written only now, once every page has recorded its glyphs; the first failing font
  // stops the document.
  for (size_t i = 0; i < _fonts.size() && fontsWritten; ++i) fontsWritten = WriteFont(i);
  if (!fontsWritten) return false;

  std::string out;
  // One resources object serves every page and lists each font as /F plus its index.
  BeginObject(_resources);
  out = "<< /Font <<";
  for (size_t i = 0; i < _fonts.size(); ++i) {
    out += " /F";
    AppendInteger(out, static_cast<int64_t>(i));
    out += ' ';
    AppendReference(out, _fonts[i]->object);
  }
  out += " >> >>\nendobj\n";
  Write(out);

  BeginObject(_pages);
  out = "<< /Type /Pages /Kids [";
  for (uint32_t page : _pageObjects) {
    out += ' ';
    AppendReference(out, page);
  }
  out += " ] /Count ";
  AppendInteger(out, static_cast<int64_t>(_pageObjects.size()));
  out += " >>\nendobj\n";
  Write(out);

  BeginObject(_catalog);
  out = "<< /Type /Catalog /Pages ";
  AppendReference(out, _pages);
  out += " >>\nendobj\n";
  Write(out);

  uint32_t info = NewObject();
  BeginObject(info);
  out = "<<";
  // An empty title is left out; the creator is always written.
  if (!title.empty()) out += " /Title " + TextString(title);
  out += " /Creator " + TextString(creator) + " >>\nendobj\n";
  Write(out);

  // startxref must give the byte offset of the xref keyword.
  uint64_t xref = _offset;
  out = "xref\n0 ";
  AppendInteger(out, static_cast<int64_t>(_objects.size()));
  // Entry 0 heads the free list.
  out += "\n0000000000 65535 f \n";
  for (size_t i = 1; i < _objects.size(); ++i) {
    char entry[24];
    // Each entry is exactly 20 bytes: a ten-digit offset, a five-digit generation, n, then a space
    // and a newline.
    std::snprintf(entry, sizeof entry, "%010llu 00000 n \n", static_cast<unsigned long long>(_objects[i]));
    out += entry;
  }
  out += "trailer\n<< /Size ";
  AppendInteger(out, static_cast<int64_t>(_objects.size()));
  out += " /Root ";
  AppendReference(out, _catalog);
  out += " /Info ";
  AppendReference(out, info);
  out += " >>\nstartxref\n";
  AppendInteger(out, static_cast<int64_t>(xref));
  out += "\n%%EOF\n";
  Write(out);
  // A failed flush counts as a write failure.
  if (!_writeFailed && std::fflush(_file) != 0) _writeFailed = true;
  return !_writeFailed;
}

}  // namespace win::gdi
