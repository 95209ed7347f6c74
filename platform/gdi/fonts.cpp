// Fonts: LOGFONTW to a pango font with the faces our substitutes stand in
// for, and GDI's text metrics from the font's own OS/2, hhea, head and post
// tables (read through HarfBuzz), not pango's line metrics.
#include "platform/gdi/gdiobjects.h"  // first: glib macros

#include <fontconfig/fontconfig.h>
#include <hb.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>

#include "platform/codepage.h"

namespace win::gdi {

namespace {

struct Substitute {
  const char16_t* windowsFace;
  const char* family;
};

// Windows faces and the metric-compatible fonts installed in their place.
constexpr Substitute kSubstitutes[] = {
    {u"Courier New", "Liberation Mono"},
    {u"Arial", "Liberation Sans"},
    {u"Times New Roman", "Liberation Serif"},
    {u"MS Mincho", "IPAMincho"},
    {u"\uFF2D\uFF33 \u660E\u671D", "IPAMincho"},  // ＭＳ 明朝
    {u"MS PMincho", "IPAMincho"},
    {u"\uFF2D\uFF33 \uFF30\u660E\u671D", "IPAMincho"},  // ＭＳ Ｐ明朝
};

bool SameFace(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x -= 32;
    if (y >= u'a' && y <= u'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// The fontconfig family for a LOGFONTW, and whether it is a substitute.
std::string FamilyFor(const LOGFONTW& lf, bool* substituted) {
  std::u16string_view face(lf.lfFaceName, WideLength(lf.lfFaceName));
  *substituted = false;
  for (const Substitute& s : kSubstitutes) {
    if (SameFace(face, s.windowsFace)) {
      *substituted = true;
      return s.family;
    }
  }
  if (!face.empty()) return WideToUtf8(face);
  if (lf.lfCharSet == SHIFTJIS_CHARSET) return "IPAMincho";
  if ((lf.lfPitchAndFamily & 0x03) == FIXED_PITCH || (lf.lfPitchAndFamily & 0xF0) == FF_MODERN)
    return "Liberation Mono";
  if ((lf.lfPitchAndFamily & 0xF0) == FF_ROMAN) return "Liberation Serif";
  return "Liberation Sans";
}

// The Thai face linked to each stand-in, as Windows links a face to another
// for the scripts it lacks: Thai text in Courier New takes a monospaced face,
// so that records keep their columns; in Arial and Times New Roman a
// proportional one, as the Windows fallback for Thai is. Both carry their
// vowels and tone marks over the letter they follow (at negative bearings,
// and placed by their own mark positioning), where a terminal face such as
// Tlwg Mono draws each mark into a cell of its own, over the next letter.
struct ThaiLink {
  const char* family;
  const char* thaiFamily;
};
constexpr ThaiLink kThaiLinks[] = {
    {"Liberation Mono", "Tlwg Typewriter"},
    {"Liberation Sans", "Loma"},
    {"Liberation Serif", "Loma"},
};

// Each link as a fontconfig rule for Thai text only (pango asks for the
// fonts of Thai text with the language th, under every code page): the
// linked face comes right after the stand-in, before any face fontconfig
// would sort first for the language.
void LinkThaiFaces() {
  std::string rules = "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\"><fontconfig>";
  for (const ThaiLink& link : kThaiLinks) {
    rules += std::string("<match target=\"pattern\"><test name=\"lang\" compare=\"contains\"><string>th</string></test>") +
             "<test name=\"family\"><string>" + link.family + "</string></test>" +
             "<edit name=\"family\" mode=\"append\" binding=\"strong\"><string>" + link.thaiFamily +
             "</string></edit></match>";
  }
  rules += "</fontconfig>";
  // Refused rules leave fontconfig's own order for the language.
  FcConfigParseAndLoadFromMemory(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(rules.c_str()), FcFalse);
}

PangoFontMap* FontMap() {
  static PangoFontMap* map = [] {
    // Loaded here, fontconfig's configuration lands in this thread's heap;
    // left to pango, a thread of its own loads it into an arena of its own
    // that stays mapped. The first font waits for it either way.
    FcInit();
    LinkThaiFaces();
    PangoFontMap* fonts = pango_cairo_font_map_new();
    // Held to this configuration: fontconfig makes a new one, without the
    // links, when it finds fonts installed or removed meanwhile.
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fonts), FcConfigGetCurrent());
    return fonts;
  }();
  return map;
}

// The tables GDI's metrics come from; zero where a table is missing.
struct FontTables {
  uint16_t unitsPerEm = 2048;
  int16_t avgCharWidth = 0;
  uint16_t weightClass = 400;
  uint16_t firstChar = 0x20, lastChar = 0xFFFF, defaultChar = 0, breakChar = 0x20;
  uint16_t winAscent = 0, winDescent = 0;
  int16_t hheaAscender = 0, hheaDescender = 0, hheaLineGap = 0;
  uint16_t advanceWidthMax = 0;
  bool fixedPitch = false;
};

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
int16_t S16(const uint8_t* p) { return int16_t(U16(p)); }

// Calls read(bytes, size) with a table's bytes when the face has it.
template <typename Read>
void WithTable(hb_face_t* face, hb_tag_t tag, Read read) {
  hb_blob_t* blob = hb_face_reference_table(face, tag);
  unsigned int size = 0;
  const char* data = hb_blob_get_data(blob, &size);
  if (data && size) read(reinterpret_cast<const uint8_t*>(data), size);
  hb_blob_destroy(blob);
}

FontTables ReadTables(hb_face_t* face) {
  FontTables t;
  t.unitsPerEm = static_cast<uint16_t>(hb_face_get_upem(face));
  WithTable(face, HB_TAG('h', 'h', 'e', 'a'), [&](const uint8_t* p, unsigned size) {
    if (size < 12) return;
    t.hheaAscender = S16(p + 4);
    t.hheaDescender = S16(p + 6);
    t.hheaLineGap = S16(p + 8);
    t.advanceWidthMax = U16(p + 10);
  });
  WithTable(face, HB_TAG('p', 'o', 's', 't'), [&](const uint8_t* p, unsigned size) {
    if (size >= 16) t.fixedPitch = (p[12] | p[13] | p[14] | p[15]) != 0;
  });
  t.winAscent = static_cast<uint16_t>(std::max<int>(t.hheaAscender, 0));
  t.winDescent = static_cast<uint16_t>(std::max<int>(-t.hheaDescender, 0));
  WithTable(face, HB_TAG('O', 'S', '/', '2'), [&](const uint8_t* p, unsigned size) {
    if (size < 78) return;
    uint16_t version = U16(p);
    t.avgCharWidth = S16(p + 2);
    t.weightClass = U16(p + 4);
    t.firstChar = U16(p + 64);
    t.lastChar = U16(p + 66);
    t.winAscent = U16(p + 74);
    t.winDescent = U16(p + 76);
    // PANOSE proportion "monospaced" (Latin text kind): full- and half-width
    // CJK faces say so there, not in the post table.
    if (p[32] == 2 && p[35] == 9) t.fixedPitch = true;
    if (version >= 2 && size >= 92) {
      t.defaultChar = U16(p + 88);
      t.breakChar = U16(p + 90);
    }
  });
  if (t.unitsPerEm == 0) t.unitsPerEm = 2048;
  if (t.winAscent + t.winDescent == 0) t.winAscent = t.unitsPerEm;
  return t;
}

// The average width by the original OS/2 rule: lowercase letters and the
// space weighted by their frequency in English text. The Windows faces carry
// this value; their stand-ins carry the newer average over all glyphs
// (Liberation Sans 1176 units against Arial's 904), though each glyph is as
// wide as in the face it stands for. 0 when a letter is missing.
int WeightedAverageWidth(hb_face_t* face) {
  static constexpr int kWeights[26] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6, 35, 20,
                                       56, 56, 17, 4,  49, 56, 71, 31, 10, 18, 3,  18, 2};
  hb_font_t* font = hb_font_create(face);  // scaled in font units
  auto advance = [font](hb_codepoint_t c) -> long {
    hb_codepoint_t glyph;
    return hb_font_get_nominal_glyph(font, c, &glyph) ? hb_font_get_glyph_h_advance(font, glyph) : -1;
  };
  long sum = 166 * advance(' ');
  bool complete = sum >= 0;
  for (int i = 0; i < 26 && complete; ++i) {
    long width = advance('a' + i);
    complete = width >= 0;
    sum += kWeights[i] * width;
  }
  hb_font_destroy(font);
  return complete ? static_cast<int>(sum / 1000) : 0;
}

LONG Round(double v) { return static_cast<LONG>(std::lround(v)); }

constexpr double kMaxFreeTypeEm = 65535;

// FreeType sets no size of 65 536 pixels an em or more, and cairo keeps a
// face that once failed at a size in error for good, blanking every later
// drawing in it. cairo sets a font at its size in the device space it draws
// in: points for every DC (see ApplyDeviceTransform), so a printer under
// 72 dpi draws larger than its pixels; pango measures in device pixels,
// unstretched. The largest em, in pixels of the vertical resolution:
double MaxEmPixels(int dpiY) { return std::min(kMaxFreeTypeEm, kMaxFreeTypeEm * dpiY / 72.0); }

// The largest stretch of the em (horizontal pixels per vertical pixel) at a
// horizontal resolution, so that the em drawn stays within FreeType's range.
double MaxXScale(double emPixels, int dpiX) { return kMaxFreeTypeEm * dpiX / (72.0 * emPixels); }

BYTE FamilyOf(const LOGFONTW& lf, const FontTables& t, const std::string& family) {
  if (lf.lfPitchAndFamily & 0xF0) return lf.lfPitchAndFamily & 0xF0;
  if (t.fixedPitch) return FF_MODERN;
  if (family.find("Serif") != std::string::npos || family.find("Mincho") != std::string::npos) return FF_ROMAN;
  return FF_SWISS;
}

}  // namespace

RealizedFont::~RealizedFont() {
  if (description) pango_font_description_free(description);
}

namespace {

// Outlines unhinted: the same widths on the information context, the
// screen and the PDF.
PangoContext* NewContext(bool roundPositions) {
  PangoContext* c = pango_font_map_create_context(FontMap());
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  pango_cairo_context_set_font_options(c, options);
  cairo_font_options_destroy(options);
  pango_context_set_round_glyph_positions(c, roundPositions);
  return c;
}

PangoContext* Context(bool roundPositions) {
  static PangoContext* rounded = NewContext(true);
  static PangoContext* unrounded = NewContext(false);
  return roundPositions ? rounded : unrounded;
}

uint64_t generation = 0;  // under the GDI lock

// The language fontconfig sorts fallback faces by: that of the ANSI code
// page's script. Han characters then take one face for a whole line, a
// Japanese one under 932 and a Chinese one under 936 and 950; without it
// each takes the first face that has it, mixing the two in one line.
const char* LanguageOf(UINT codePage) {
  switch (codePage) {
    case 874: return "th";
    case 932: return "ja";
    case 936: return "zh-cn";
    case 949: return "ko";
    case 950: return "zh-tw";
    default: return nullptr;
  }
}

// Both contexts in the code page's language; a new language starts a new
// generation of fonts (items carry their language).
void FollowCodePage() {
  static UINT followed = 0;
  UINT codePage = GetACP();
  if (codePage == followed) return;
  followed = codePage;
  const char* language = LanguageOf(codePage);
  PangoLanguage* wanted = language ? pango_language_from_string(language) : pango_language_get_default();
  if (pango_context_get_language(Context(true)) == wanted) return;
  for (PangoContext* context : {Context(true), Context(false)}) pango_context_set_language(context, wanted);
  ++generation;
}

}  // namespace

PangoContext* MeasureContext() {
  FollowCodePage();
  return Context(true);
}

PangoContext* UnroundedContext() {
  FollowCodePage();
  return Context(false);
}

std::shared_ptr<RealizedFont> Realize(FontObject& font, int dpiX, int dpiY) {
  const LOGFONTW& lf = font.logFont;
  // The held size and the width stretch depend on both resolutions.
  std::pair<int, int> key{dpiX, dpiY};
  auto cached = font.realized.find(key);
  if (cached != font.realized.end()) return cached->second;

  auto realized = std::make_shared<RealizedFont>();
  bool substituted = false;
  std::string family = FamilyFor(lf, &substituted);
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, family.c_str());
  int weight = lf.lfWeight <= 0 ? FW_NORMAL : std::clamp<int>(lf.lfWeight, 100, 1000);
  pango_font_description_set_weight(description, static_cast<PangoWeight>(weight));
  pango_font_description_set_style(description, lf.lfItalic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_font_description_set_absolute_size(description, 1000.0 * PANGO_SCALE);

  FontTables tables;
  std::string actualFamily = family;
  if (PangoFont* loaded = pango_font_map_load_font(FontMap(), MeasureContext(), description)) {
    if (hb_font_t* hb = pango_font_get_hb_font(loaded)) {
      tables = ReadTables(hb_font_get_face(hb));
      if (substituted) {
        if (int average = WeightedAverageWidth(hb_font_get_face(hb))) tables.avgCharWidth = static_cast<int16_t>(average);
      }
    }
    PangoFontDescription* actual = pango_font_describe(loaded);
    if (const char* name = pango_font_description_get_family(actual)) actualFamily = name;
    pango_font_description_free(actual);
    g_object_unref(loaded);
  }

  double cellUnits = double(tables.winAscent) + tables.winDescent;
  double scale;  // pixels per font unit
  if (lf.lfHeight < 0) {
    scale = -double(lf.lfHeight) / tables.unitsPerEm;
  } else if (lf.lfHeight > 0) {
    scale = lf.lfHeight / cellUnits;
  } else {
    scale = std::max(1L, std::lround(12.0 * dpiY / 72.0)) / double(tables.unitsPerEm);  // a pixel at least
  }
  double maxEm = MaxEmPixels(dpiY);
  bool heightHeld = scale * tables.unitsPerEm > maxEm;
  if (heightHeld) scale = maxEm / tables.unitsPerEm;
  realized->emPixels = scale * tables.unitsPerEm;
  pango_font_description_set_absolute_size(description, realized->emPixels * PANGO_SCALE);
  realized->description = description;

  TEXTMETRICW& tm = realized->metrics;
  tm.tmAscent = Round(tables.winAscent * scale);
  tm.tmDescent = lf.lfHeight > 0 && !heightHeld ? lf.lfHeight - tm.tmAscent : Round(tables.winDescent * scale);
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = tm.tmHeight - Round(realized->emPixels);
  double lineGap = tables.hheaLineGap - (cellUnits - (double(tables.hheaAscender) - tables.hheaDescender));
  tm.tmExternalLeading = std::max<LONG>(0, Round(lineGap * scale));
  // Glyphs are shaped in vertical pixels; xScale turns their widths into
  // horizontal ones: by the device's aspect, so that they keep their shape on
  // paper, or to the average width lfWidth asks for, in horizontal pixels.
  double naturalAverage = tables.avgCharWidth * scale;
  double width = std::min(std::abs(double(lf.lfWidth)), double(std::numeric_limits<LONG>::max()));
  bool stretched = width > 0 && naturalAverage > 0;
  realized->xScale = std::min(stretched ? width / naturalAverage : double(dpiX) / dpiY,
                              MaxXScale(realized->emPixels, dpiX));
  if (stretched) width = std::min(width, std::round(naturalAverage * realized->xScale));
  tm.tmAveCharWidth = width > 0 ? LONG(width) : Round(naturalAverage * realized->xScale);
  tm.tmMaxCharWidth = Round(tables.advanceWidthMax * scale * realized->xScale);
  tm.tmWeight = lf.lfWeight > 0 ? lf.lfWeight : tables.weightClass;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = dpiX;
  tm.tmDigitizedAspectY = dpiY;
  tm.tmFirstChar = tables.firstChar;
  tm.tmLastChar = tables.lastChar;
  tm.tmDefaultChar = tables.defaultChar ? tables.defaultChar : tables.firstChar;
  tm.tmBreakChar = tables.breakChar;
  tm.tmItalic = lf.lfItalic ? 0xFF : 0;
  tm.tmUnderlined = lf.lfUnderline ? 0xFF : 0;
  tm.tmStruckOut = lf.lfStrikeOut ? 0xFF : 0;
  // The bit named TMPF_FIXED_PITCH is set for variable-pitch fonts.
  tm.tmPitchAndFamily =
      BYTE((tables.fixedPitch ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | TMPF_TRUETYPE | FamilyOf(lf, tables, actualFamily));
  if (lf.lfCharSet != DEFAULT_CHARSET) {
    tm.tmCharSet = lf.lfCharSet;
  } else {
    tm.tmCharSet = actualFamily.rfind("IPA", 0) == 0 ? SHIFTJIS_CHARSET : ANSI_CHARSET;
  }

  // A substitute answers to the face asked for (code compares face names).
  realized->face = substituted ? std::u16string(lf.lfFaceName, WideLength(lf.lfFaceName)) : Utf8ToWide(actualFamily);
  font.realized.emplace(key, realized);
  return realized;
}

uint64_t FontGeneration() { return generation; }

bool FontDrawable(PangoFont* font) {
  if (!PANGO_IS_CAIRO_FONT(font)) return true;
  cairo_scaled_font_t* scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
  return scaled && cairo_scaled_font_status(scaled) == CAIRO_STATUS_SUCCESS &&
         cairo_font_face_status(cairo_scaled_font_get_font_face(scaled)) == CAIRO_STATUS_SUCCESS;
}

void RenewFonts() {
  // pango's fonts go from its caches; the next ones ask cairo for their
  // faces again, and cairo makes a new face where the one it had is in error.
  pango_fc_font_map_cache_clear(PANGO_FC_FONT_MAP(FontMap()));
  ++generation;
}

std::shared_ptr<RealizedFont> CurrentFont(DeviceContext& dc) {
  if (!dc.fontObject) return nullptr;
  return Realize(*dc.fontObject, dc.geometry.dpiX, dc.geometry.dpiY);
}

}  // namespace win::gdi

namespace win {

std::vector<FontFaceInfo> EnumFontFaces() {
  std::lock_guard<std::recursive_mutex> guard(gdi::Lock());
  std::map<std::u16string, bool> faces;  // face -> fixed pitch
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, nullptr);
  if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch) continue;
      int spacing = FC_PROPORTIONAL;
      FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing);
      bool fixed = spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
      auto [it, added] = faces.emplace(Utf8ToWide(reinterpret_cast<const char*>(family)), fixed);
      if (!added) it->second = it->second && fixed;
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  for (const gdi::Substitute& s : gdi::kSubstitutes) {
    auto target = faces.find(Utf8ToWide(s.family));
    if (target != faces.end()) faces.emplace(s.windowsFace, target->second);
  }
  std::vector<FontFaceInfo> result;
  for (auto& [face, fixed] : faces) result.push_back({face, fixed});
  return result;  // std::u16string orders by UTF-16 code units
}

}  // namespace win
