// Whether a font's layout can act on a set of glyphs, read from the fonts
// the GDI layer uses: their default lookups, a feature that is off by
// default, a mark that starts an attachment, a kerning table.
#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/gdi/otlookups.h"

using namespace win::gdi;

namespace {

// One font, the characters to shape, the script and features to shape them with, and whether
// LayoutMayAct must report that some lookup could change them.
struct Case {
  const char* name;
  const char* family;
  std::u32string characters;
  const char* script;    // ISO 15924
  const char* features;  // comma-separated, as hb_feature_from_string reads each
  bool mayAct;
};

// Every printable ASCII character, from U+0020 space through U+007E tilde: 95 code points.
std::u32string Ascii() {
  std::u32string all;
  for (char32_t c = U' '; c <= U'~'; ++c) all += c;
  return all;
}

// Pairs isolate one cause. The same digits act with sups and not with sups=0, and Liberation
// Mono's ASCII acts only once a combining acute U+0301 joins it.
const Case kCases[] = {
    {"mono_ascii_latin", "Liberation Mono", Ascii(), "Latn", "", false},
    {"mono_ascii_common", "Liberation Mono", Ascii(), "Zyyy", "", false},
    {"mono_with_a_combining_mark", "Liberation Mono", Ascii() + U"\u0301", "Latn", "", true},
    {"mono_digits_superscript", "Liberation Mono", U"0123456789", "Latn", "sups", true},
    {"mono_digits_superscript_off", "Liberation Mono", U"0123456789", "Latn", "sups=0", false},
    {"mincho_ascii", "IPAMincho", Ascii(), "Latn", "", false},
    {"dejavu_mono_ascii", "DejaVu Sans Mono", Ascii(), "Latn", "", true},
    {"sans_kerning_table", "Liberation Sans", U"AV", "Latn", "", true},
    {"dejavu_sans_kerning_and_ligatures", "DejaVu Sans", U"fi", "Latn", "", true},
};

// gtest prints a parameter with this, so failures name the case rather than dumping raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LayoutMayActTest : public ::testing::TestWithParam<Case> {};

TEST_P(LayoutMayActTest, ReadFromTheFont) {
  const Case& c = GetParam();
  PangoFontMap* map = pango_cairo_font_map_new();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, c.family);
  pango_font_description_set_absolute_size(description, 50 * PANGO_SCALE);
  PangoFont* font = pango_font_map_load_font(map, context, description);
  ASSERT_TRUE(font);
  PangoFontDescription* loaded = pango_font_describe(font);
  // Compares the loaded family by name, so a missing font fails the case instead of testing
  // whatever fontconfig matched in its place.
  ASSERT_STREQ(pango_font_description_get_family(loaded), c.family);  // not a stand-in
  hb_font_t* hb = pango_font_get_hb_font(font);
  ASSERT_TRUE(hb);

  GlyphSet glyphs;
  for (char32_t ch : c.characters) {
    hb_codepoint_t glyph;
    // Every character must have a glyph in the font; the streamed code point names the one that
    // does not.
    ASSERT_TRUE(hb_font_get_nominal_glyph(hb, ch, &glyph)) << uint32_t(ch);
    glyphs.Add(static_cast<uint16_t>(glyph));
  }
  std::vector<hb_feature_t> features;
  std::string list = c.features;
  // Splits on commas. An empty list gives no features, and start = end + 1 steps past the last
  // piece, which ends the loop; "sups=0" is a single six-character piece.
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    hb_feature_t feature;
    ASSERT_TRUE(hb_feature_from_string(list.data() + start, int(end - start), &feature));
    features.push_back(feature);
    start = end + 1;
  }
  hb_segment_properties_t properties = HB_SEGMENT_PROPERTIES_DEFAULT;
  properties.direction = HB_DIRECTION_LTR;
  properties.script = hb_script_from_string(c.script, -1);
  properties.language = hb_language_from_string("en-us", -1);
  EXPECT_EQ(LayoutMayAct(hb, properties, features, glyphs), c.mayAct);

  // Frees in reverse order of creation; the hb font belongs to the Pango font and is not destroyed
  // separately.
  pango_font_description_free(loaded);
  g_object_unref(font);
  pango_font_description_free(description);
  g_object_unref(context);
  g_object_unref(map);
}

INSTANTIATE_TEST_SUITE_P(Fonts, LayoutMayActTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
