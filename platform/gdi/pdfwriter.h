// A PDF file written page by page, for documents of text on plain
// backgrounds: glyph runs of embedded TrueType fonts (CID-keyed, glyph
// numbers as codes, a ToUnicode map for each) and filled rectangles.
//
// Coordinates are points from the page's top-left corner, y downwards.
// Each glyph stands for one character in the text a reader extracts; a
// glyph that stood for another character before cannot be shown again
// (CanShow answers false and the caller draws otherwise).
//
// Nothing here throws; a failed write is kept and reported by EndPage and
// Finish. Not thread-safe.
#pragma once

#include <hb.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace win::gdi {

struct PdfGlyph {
  uint16_t id;
  char32_t character;
  double x;  // its origin
};

class PdfWriter {
 public:
  explicit PdfWriter(FILE* file);  // not owned; writes the header
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;

  // The document's number for a face, or -1 when its outlines cannot be
  // embedded (not TrueType outlines, a variable font).
  int Font(hb_face_t* face);
  // Whether glyph `id` of `font` may show `character`.
  bool CanShow(int font, uint16_t id, char32_t character) const;

  void BeginPage(double width, double height);
  void FillRect(double x, double y, double width, double height, uint32_t rgb);
  // One run on the baseline y; emX and emY the font's em in points.
  void ShowGlyphs(int font, double emX, double emY, double y, std::span<const PdfGlyph> glyphs, uint32_t rgb);
  // False when the page could not be written.
  bool EndPage();

  // Writes the fonts, the page tree, the document information and the
  // cross-reference table. False when a write failed (writeFailed()) or a
  // font could not be embedded.
  bool Finish(std::string_view title, std::string_view creator);
  bool writeFailed() const { return _writeFailed; }
  size_t pages() const { return _pageObjects.size() + (_pageOpen ? 1 : 0); }

 private:
  struct EmbeddedFont;

  uint32_t NewObject();
  void BeginObject(uint32_t number);
  void Write(std::string_view bytes);
  void WriteStream(uint32_t number, std::string_view dictionary, std::string_view data);
  bool WriteFont(size_t number);
  void SetFill(uint32_t rgb);

  FILE* _file;
  uint64_t _offset = 0;  // bytes written so far
  bool _writeFailed = false;
  std::vector<uint64_t> _objects{0};  // offset of each object, by number (0 unused)
  uint32_t _catalog, _pages, _resources;  // every page shares one resource dictionary
  std::vector<uint32_t> _pageObjects;
  std::vector<std::unique_ptr<EmbeddedFont>> _fonts;
  std::string _content;               // the page being drawn
  double _pageWidth = 0, _pageHeight = 0;
  bool _pageOpen = false;
  uint32_t _fill = 0;                  // the page's fill colour
  double _charSpacing = 0;             // the page's Tc
  z_stream _zlib{};
  bool _zlibReady = false;
  std::string _compressed;
};

}  // namespace win::gdi
