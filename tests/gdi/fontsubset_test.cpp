// The font subset embedded in PDF print jobs: FreeType must load it as the
// same font (glyph count, advances, the outlines of the kept glyphs) with
// every other outline empty, composite glyphs must keep their components,
// the file must be a well-formed sfnt, and fonts without TrueType outlines
// or damaged fonts must answer false without reading outside the file.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fontfiles.h"
#include "platform/gdi/fontsubset.h"
#include "sfnt_builder.h"

using win::gdi::SubsetTrueType;
using Bytes = std::vector<uint8_t>;
using fontfiles::InstalledFonts;
using fontfiles::MatchFont;
using fontfiles::ReadFile;

namespace {

// A FreeType face over bytes in memory (which it keeps alive).
class Face {
 public:
  // The bytes are moved into the member before FreeType gets their address, so the face reads
  // memory that lives exactly as long as it does. The one library is created on first use and
  // never freed. A failed load leaves _face null, which Loaded reports.
  Face(Bytes bytes, long index = 0) : _bytes(std::move(bytes)) {
    static FT_Library library = [] {
      FT_Library made = nullptr;
      FT_Init_FreeType(&made);
      return made;
    }();
    if (FT_New_Memory_Face(library, _bytes.data(), static_cast<FT_Long>(_bytes.size()), index, &_face)) _face = nullptr;
  }
  ~Face() {
    if (_face) FT_Done_Face(_face);
  }
  // A copy would hand the same FT_Face to two destructors.
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  bool Loaded() const { return _face != nullptr; }
  FT_Face operator->() const { return _face; }
  FT_Face Get() const { return _face; }

  // Advances are in unscaled font units, so original and subset compare exactly; -1 stays if
  // FT_Get_Advance writes nothing.
  FT_Fixed Advance(FT_UInt glyph) const {
    FT_Fixed advance = -1;
    FT_Get_Advance(_face, glyph, FT_LOAD_NO_SCALE, &advance);
    return advance;
  }

  // The outline of `glyph` in font units, components resolved: points,
  // their flags and the contour ends, as one list of numbers; empty for an
  // empty glyph, {-1} when FreeType cannot load it.
  std::vector<long> Outline(FT_UInt glyph) const {
    // No scaling and no hinting keep the numbers in raw font units, identical for two fonts with
    // the same outline. Without FT_LOAD_NO_RECURSE, FreeType merges a composite's components into
    // one outline. Each point adds three numbers: x, y and its tag.
    if (FT_Load_Glyph(_face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) return {-1};
    const FT_Outline& o = _face->glyph->outline;
    std::vector<long> numbers;
    for (int i = 0; i < o.n_points; ++i) numbers.insert(numbers.end(), {o.points[i].x, o.points[i].y, o.tags[i]});
    for (int i = 0; i < o.n_contours; ++i) numbers.push_back(o.contours[i]);
    return numbers;
  }

  // The glyphs composite `glyph` names directly; empty for any other glyph.
  std::vector<FT_UInt> Components(FT_UInt glyph) const {
    std::vector<FT_UInt> components;
    // FT_LOAD_NO_RECURSE keeps the composite as a list of subglyphs rather than a merged outline,
    // so only the glyphs it names directly are seen.
    if (FT_Load_Glyph(_face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_RECURSE)) return components;
    if (_face->glyph->format != FT_GLYPH_FORMAT_COMPOSITE) return components;
    for (FT_UInt i = 0; i < _face->glyph->num_subglyphs; ++i) {
      FT_Int index, arg1, arg2;
      FT_UInt flags;
      FT_Matrix transform;
      if (!FT_Get_SubGlyph_Info(_face->glyph, i, &index, &flags, &arg1, &arg2, &transform))
        components.push_back(static_cast<FT_UInt>(index));
    }
    return components;
  }

  bool HasTable(uint32_t tag) const {
    FT_ULong length = 0;
    // A null buffer asks only for the length, so a zero error means the table exists.
    return FT_Load_Sfnt_Table(_face, tag, 0, nullptr, &length) == 0;
  }

  Bytes Table(uint32_t tag) const {
    FT_ULong length = 0;
    // Two calls are needed: the first gives the length, the second fills a buffer of that size. A
    // missing table gives empty bytes.
    if (FT_Load_Sfnt_Table(_face, tag, 0, nullptr, &length)) return {};
    Bytes bytes(length);
    FT_Load_Sfnt_Table(_face, tag, 0, bytes.data(), &length);
    return bytes;
  }

 private:
  Bytes _bytes;
  FT_Face _face = nullptr;
};

// `wanted`, glyph 0 and, through composite glyphs, their components, as
// FreeType reads the font.
std::set<FT_UInt> Closure(const Face& face, std::vector<uint16_t> wanted) {
  // The set comes from FreeType's reading of the source, apart from the subsetter, and says which
  // outlines must survive.
  std::set<FT_UInt> kept;
  wanted.push_back(0);
  // Numbers at or beyond num_glyphs are ignored, and a glyph already kept is not visited again,
  // which also ends loops. With LoopedGlyphs, 1 names 2 and 2 names 1 and 3, so {1} closes as {0,
  // 1, 2, 3}.
  std::function<void(FT_UInt)> keep = [&](FT_UInt g) {
    if (g >= FT_UInt(face->num_glyphs) || !kept.insert(g).second) return;
    for (FT_UInt c : face.Components(g)) keep(c);
  };
  for (uint16_t g : wanted) keep(g);
  return kept;
}

// EXPECT rather than ASSERT: a refused subset is recorded, and the empty result flows on into the
// later checks.
Bytes Subset(const Bytes& file, std::vector<uint16_t> glyphs, uint32_t face = 0) {
  Bytes out;
  EXPECT_TRUE(SubsetTrueType(file, face, glyphs, out));
  return out;
}

// The table directory of the sfnt at `at`: tag -> (offset, length).
std::map<uint32_t, std::pair<uint32_t, uint32_t>> Directory(const Bytes& font, size_t at = 0) {
  // The table count is at offset 4. The 16-byte records start at offset 12 and hold tag, checksum,
  // offset and length; the checksum is not read here.
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> tables;
  for (uint16_t i = 0; i < sfnt::Get16(font, at + 4); ++i) {
    size_t record = at + 12 + 16 * i;
    tables.emplace(sfnt::Get32(font, record), std::pair(sfnt::Get32(font, record + 8), sfnt::Get32(font, record + 12)));
  }
  return tables;
}

sfnt::Tables ReadTables(const Bytes& font) {
  sfnt::Tables tables;
  // This reads only the sfnt at the start of the bytes; each table is copied without its padding.
  for (auto [tag, place] : Directory(font))
    tables[tag] = Bytes(font.begin() + place.first, font.begin() + place.first + place.second);
  return tables;
}

uint32_t Sum(const Bytes& bytes, size_t at, size_t length) {
  // Big-endian 32-bit words are added with wraparound, and a final partial word is zero-filled. A
  // 6-byte table adds bytes 0 to 3, then bytes 4, 5, 0, 0.
  uint32_t sum = 0;
  for (size_t i = 0; i < length; i += 4) {
    uint32_t word = 0;
    for (size_t b = 0; b < 4; ++b) word = word << 8 | (i + b < length ? bytes[at + i + b] : 0);
    sum += word;
  }
  return sum;
}

std::string TagName(uint32_t tag) {
  return {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag)};
}

// What every subset must be: exactly the tables `tags`, directory in tag
// order with the binary-search fields right, tables 4-aligned and zero
// padded, each checksum right, and the head's checksum adjustment making the
// whole file sum to 0xB1B0AFBA.
void ExpectWellFormed(const Bytes& font, const std::set<uint32_t>& tags) {
  ASSERT_GE(font.size(), 12u);
  ASSERT_EQ(sfnt::Get32(font, 0), 0x00010000u);
  uint16_t count = sfnt::Get16(font, 4);
  ASSERT_EQ(count, tags.size());
  // These are searchRange, entrySelector and rangeShift. For 12 tables the largest power of two
  // not above 12 is 8, giving 128, 3 and 192 - 128 = 64.
  uint16_t power = 1, log2 = 0;
  while (power * 2 <= count) power *= 2, ++log2;
  EXPECT_EQ(sfnt::Get16(font, 6), power * 16);
  EXPECT_EQ(sfnt::Get16(font, 8), log2);
  EXPECT_EQ(sfnt::Get16(font, 10), count * 16 - power * 16);
  size_t end = 12 + 16 * count;
  uint32_t previous = 0;
  // The set iterates in ascending tag order, so matching it record by record also checks that the
  // directory is sorted.
  auto tag = tags.begin();
  for (uint16_t i = 0; i < count; ++i, ++tag) {
    size_t record = 12 + 16 * i;
    uint32_t name = sfnt::Get32(font, record), offset = sfnt::Get32(font, record + 8),
             length = sfnt::Get32(font, record + 12);
    SCOPED_TRACE(TagName(name));
    EXPECT_EQ(name, *tag);
    EXPECT_GT(name, previous);
    previous = name;
    // Every table starts on a 4-byte boundary past the directory, and the bytes up to the next
    // boundary after it must be zero.
    EXPECT_EQ(offset % 4, 0u);
    EXPECT_GE(offset, 12 + 16 * count);
    ASSERT_LE(uint64_t(offset) + length, font.size());
    for (size_t pad = offset + length; pad % 4; ++pad) EXPECT_EQ(font[pad], 0);
    uint32_t sum = Sum(font, offset, length);
    // The stored head checksum leaves out checkSumAdjustment at offset 8, so that word is taken
    // back out of the sum.
    if (name == sfnt::Tag("head")) sum -= sfnt::Get32(font, offset + 8);
    EXPECT_EQ(sfnt::Get32(font, record + 4), sum);
    // The furthest padded table end must equal the file size: no bytes after the last table, and
    // none missing.
    end = std::max<size_t>(end, (offset + length + 3) & ~size_t(3));
  }
  EXPECT_EQ(end, font.size());
  EXPECT_EQ(Sum(font, 0, font.size()), 0xB1B0AFBAu);
}

// ExpectWellFormed demands the exact set, so every other table of the source, cmap among them,
// must be left out of the subset.
const std::set<uint32_t> kAlwaysWritten = {sfnt::Tag("head"), sfnt::Tag("hhea"), sfnt::Tag("maxp"),
                                           sfnt::Tag("hmtx"), sfnt::Tag("loca"), sfnt::Tag("glyf"),
                                           sfnt::Tag("post")};
const char* const kCopiedWhenPresent[] = {"cvt ", "fpgm", "prep", "name", "OS/2"};

// Bytes of each glyph in a subset's 'glyf', from its 'loca'.
std::vector<uint32_t> GlyphLengths(const Bytes& font) {
  auto tables = ReadTables(font);
  // indexToLocFormat is at offset 50 of 'head' and numGlyphs at offset 4 of 'maxp'. Short entries
  // store half the offset. Glyph g's length is entry g + 1 minus entry g, so loca must hold
  // numGlyphs + 1 entries.
  bool longOffsets = sfnt::Get16(tables[sfnt::Tag("head")], 50) == 1;
  uint16_t glyphs = sfnt::Get16(tables[sfnt::Tag("maxp")], 4);
  const Bytes& loca = tables[sfnt::Tag("loca")];
  auto offset = [&](size_t g) { return longOffsets ? sfnt::Get32(loca, 4 * g) : 2u * sfnt::Get16(loca, 2 * g); };
  std::vector<uint32_t> lengths;
  for (size_t g = 0; g < glyphs; ++g) lengths.push_back(offset(g + 1) - offset(g));
  return lengths;
}

// A square, a triangle, a composite of both, a composite of that composite
// and the square (nested), and an empty glyph.
std::vector<sfnt::Glyph> NestedGlyphs() {
  // Composite entries start with the glyph number. Glyph 3 names 1 and 2, glyph 4 names 3 and 1,
  // and glyph 5 has no bytes, so wanting {4} keeps glyphs 0 through 4.
  return {
      sfnt::SimpleGlyph({{50, 0}, {50, 700}, {450, 700}, {450, 0}}),
      sfnt::SimpleGlyph({{0, 0}, {250, 500}, {500, 0}}, {0xB0, 0x00}),
      sfnt::SimpleGlyph({{100, 100}, {100, 200}, {200, 200}}),
      sfnt::CompositeGlyph({{1, 0, 0}, {2, 300, 0}}),
      sfnt::CompositeGlyph({{3, 0, 0}, {1, 10, 20}}),
      {},
  };
}

// Composites that name each other, and one that names itself.
std::vector<sfnt::Glyph> LoopedGlyphs() {
  // Glyph 1 names 2, which names 1 back and also 3. Glyph 4 names only itself, and glyph 5 is
  // simple and named by none.
  return {
      sfnt::SimpleGlyph({{0, 0}, {0, 100}, {100, 0}}),
      sfnt::CompositeGlyph({{2, 0, 0}}),
      sfnt::CompositeGlyph({{1, 5, 5}, {3, 0, 0}}),
      sfnt::SimpleGlyph({{10, 10}, {10, 90}, {90, 90}}),
      sfnt::CompositeGlyph({{4, 0, 0}}),
      sfnt::SimpleGlyph({{1, 1}, {1, 9}, {9, 9}}),
  };
}

TEST(FontSubset, InstalledFontsKeepNumbersMetricsAndKeptOutlines) {
  for (const char* family : {"Liberation Mono", "Liberation Sans", "Liberation Serif:bold:italic"}) {
    std::string path = MatchFont(family);
    SCOPED_TRACE(std::string(family) + ": " + path);
    Bytes file = ReadFile(path);
    Face original(file);
    ASSERT_TRUE(original.Loaded());
    // Letters of a page, accented ones (composite in these fonts) among
    // them, a duplicate and a number beyond the font.
    std::vector<uint16_t> wanted;
    for (char32_t c : std::u32string(U"Total: 1 234,56 \u00e9t\u00e9 \u00c1\u00c7\u00f1"))
      wanted.push_back(static_cast<uint16_t>(FT_Get_Char_Index(original.Get(), c)));
    wanted.push_back(wanted.front());
    wanted.push_back(0xFFFF);
    // The duplicate and 0xFFFF must not change the output; Closure derives the expected kept set
    // from the same list through FreeType.
    Bytes subset = Subset(file, wanted);
    std::set<FT_UInt> kept = Closure(original, wanted);
    ASSERT_GT(kept.size(), 10u);

    std::set<uint32_t> tags = kAlwaysWritten;
    for (const char* tag : kCopiedWhenPresent)
      if (original.HasTable(sfnt::Tag(tag))) tags.insert(sfnt::Tag(tag));
    ExpectWellFormed(subset, tags);
    // Under a quarter of the source, as a check that the dropped outlines are really gone.
    EXPECT_LT(subset.size(), file.size() / 4);

    Face reduced(subset);
    ASSERT_TRUE(reduced.Loaded());
    // Glyph numbers are not renumbered: unkept glyphs remain as empty entries, so the glyph count
    // stays the original's.
    ASSERT_EQ(reduced->num_glyphs, original->num_glyphs);
    auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(original.Get(), FT_SFNT_HEAD));
    auto* reducedHead = static_cast<TT_Header*>(FT_Get_Sfnt_Table(reduced.Get(), FT_SFNT_HEAD));
    EXPECT_EQ(reducedHead->Index_To_Loc_Format, head->Index_To_Loc_Format);
    // Metrics, names and OS/2 must be copied byte for byte.
    for (uint32_t tag : {sfnt::Tag("hmtx"), sfnt::Tag("hhea"), sfnt::Tag("name"), sfnt::Tag("OS/2")})
      EXPECT_EQ(reduced.Table(tag), original.Table(tag));
    // Version 3.0 with the original's italic angle, underline and pitch.
    Bytes post = reduced.Table(sfnt::Tag("post")), originalPost = original.Table(sfnt::Tag("post"));
    // Bytes 4 to 16 hold the italic angle, the underline position and thickness, and isFixedPitch;
    // the 16 bytes after them must be zero. Version 3.0 carries no glyph names.
    ASSERT_EQ(post.size(), 32u);
    EXPECT_EQ(sfnt::Get32(post, 0), 0x00030000u);
    EXPECT_TRUE(std::equal(post.begin() + 4, post.begin() + 16, originalPost.begin() + 4));
    EXPECT_TRUE(std::all_of(post.begin() + 16, post.end(), [](uint8_t b) { return b == 0; }));

    // This counts glyphs that had an outline and lost it, so a subset that kept everything could
    // not pass.
    size_t emptied = 0;
    for (FT_UInt g = 0; g < FT_UInt(original->num_glyphs); ++g) {
      SCOPED_TRACE("glyph " + std::to_string(g));
      ASSERT_EQ(reduced.Advance(g), original.Advance(g));
      if (kept.count(g)) {
        // ASSERT stops at the first mismatched glyph instead of reporting thousands.
        ASSERT_EQ(reduced.Outline(g), original.Outline(g));
      } else {
        ASSERT_EQ(reduced.Outline(g), std::vector<long>{});
        emptied += !original.Outline(g).empty();
      }
    }
    EXPECT_GT(emptied, 100u);
  }
}

TEST(FontSubset, CompositeGlyphKeepsItsComponents) {
  Bytes file = ReadFile(MatchFont("Liberation Sans"));
  Face original(file);
  ASSERT_TRUE(original.Loaded());
  FT_UInt aacute = FT_Get_Char_Index(original.Get(), U'\u00c1');
  std::vector<FT_UInt> components = original.Components(aacute);
  // The test is skipped, not failed, where the installed font draws this letter as one simple
  // glyph.
  if (components.empty()) GTEST_SKIP() << "this Liberation Sans draws \u00c1 without components";

  Face reduced(Subset(file, {static_cast<uint16_t>(aacute)}));
  ASSERT_TRUE(reduced.Loaded());
  EXPECT_EQ(reduced.Components(aacute), components);
  EXPECT_EQ(reduced.Outline(aacute), original.Outline(aacute));
  for (FT_UInt c : components) {
    EXPECT_FALSE(reduced.Outline(c).empty());
    EXPECT_EQ(reduced.Outline(c), original.Outline(c));
  }
  // B was not asked for, so its outline must be gone even though the original has one.
  FT_UInt b = FT_Get_Char_Index(original.Get(), U'B');
  EXPECT_FALSE(original.Outline(b).empty());
  EXPECT_TRUE(reduced.Outline(b).empty());
}

// kept lists glyph 0 and the closure of wanted. Each kept glyph's loca length is its bytes rounded
// up to 4, and every other glyph's is 0. The last case asks for 6 in a 6-glyph font, and that
// number is ignored.
TEST(FontSubset, NestedAndLoopedCompositesKeepWhatTheyName) {
  struct Case {
    const char* name;
    std::vector<sfnt::Glyph> glyphs;
    bool longLoca;
    std::vector<uint16_t> wanted;
    std::set<size_t> kept;
  } cases[] = {
      {"nested, short loca", NestedGlyphs(), false, {4}, {0, 1, 2, 3, 4}},
      {"nested, long loca", NestedGlyphs(), true, {4}, {0, 1, 2, 3, 4}},
      {"one level", NestedGlyphs(), false, {3, 3}, {0, 1, 2, 3}},
      {"simple only, empty glyph", NestedGlyphs(), false, {2, 5}, {0, 2, 5}},
      {"composites naming each other", LoopedGlyphs(), true, {1}, {0, 1, 2, 3}},
      {"composite naming itself", LoopedGlyphs(), false, {4}, {0, 4}},
      {"a glyph beyond the font", LoopedGlyphs(), false, {6, 5}, {0, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sfnt::Tables tables = sfnt::Font(c.glyphs, c.longLoca);
    Bytes file = sfnt::Build(tables);
    Bytes subset = Subset(file, c.wanted);
    std::set<uint32_t> tags = kAlwaysWritten;
    for (const char* tag : kCopiedWhenPresent) tags.insert(sfnt::Tag(tag));
    ExpectWellFormed(subset, tags);  // without the DSIG
    std::vector<uint32_t> lengths = GlyphLengths(subset);
    ASSERT_EQ(lengths.size(), c.glyphs.size());
    for (size_t g = 0; g < lengths.size(); ++g) {
      SCOPED_TRACE("glyph " + std::to_string(g));
      // For example, an 18-byte glyph gives (18 + 3) & ~3 = 20, while the empty glyph 5 gives 0
      // even when it is kept.
      size_t expected = c.kept.count(g) ? (c.glyphs[g].size() + 3) & ~size_t(3) : 0;
      EXPECT_EQ(lengths[g], expected);
    }
    auto reducedTables = ReadTables(subset);
    // These small fonts keep their source's loca format.
    EXPECT_EQ(sfnt::Get16(reducedTables[sfnt::Tag("head")], 50), c.longLoca ? 1 : 0);
    // The tables that are not rebuilt must come through byte for byte.
    for (const char* tag : {"hhea", "maxp", "hmtx", "cvt ", "fpgm", "prep", "name", "OS/2"})
      EXPECT_EQ(reducedTables[sfnt::Tag(tag)], tables[sfnt::Tag(tag)]) << tag;

    // (FreeType refuses the looped composites alike in both.)
    Face original(file), reduced(subset);
    ASSERT_TRUE(reduced.Loaded());
    // Only kept glyphs are compared. A glyph FreeType cannot load gives {-1} on both sides, so
    // such pairs still compare equal.
    for (size_t g : c.kept) EXPECT_EQ(reduced.Outline(g), original.Outline(g)) << g;
  }
}

TEST(FontSubset, RepeatedOrForeignGlyphNumbersChangeNothing) {
  Bytes file = sfnt::Build(sfnt::Font(NestedGlyphs(), false));
  // Repeats, 0, 40 and 0xFFFF in a 6-glyph font add nothing, and the results must match byte for
  // byte. An empty list equals {0} because glyph 0 is always kept.
  EXPECT_EQ(Subset(file, {2, 2, 0, 40, 0xFFFF, 2}), Subset(file, {2}));
  EXPECT_EQ(Subset(file, {}), Subset(file, {0}));
}

// A short-offset font whose kept outlines, padded to 4 bytes, pass the
// 128 KiB that short offsets reach: its subset says long offsets in 'head'.
TEST(FontSubset, ShortOffsetsGoLongOnlyWhenThePaddingOutgrowsThem) {
  // 18 bytes a glyph, 2-byte aligned as it stands, 20 once padded: one
  // point at the origin (on the curve, x and y the same as before) and
  // three instruction bytes.
  sfnt::Glyph dot;
  // Seven 16-bit words make 14 bytes, and the four bytes after them bring the glyph to 18.
  for (uint16_t v : {1, 0, 0, 0, 0, 0, 3}) sfnt::Put16(dot, v);
  dot.insert(dot.end(), {0x00, 0x00, 0x00, 0x31});
  ASSERT_EQ(dot.size(), 18u);
  // 7000 glyphs of 18 bytes are 126000, within 0x1FFFE = 131070, the furthest short offsets reach,
  // so the source can use short loca. Padded to 20 bytes, all 7000 need 140000 and force long
  // offsets; the 3500 even glyphs need 70000 and stay short.
  std::vector<sfnt::Glyph> glyphs(7000, dot);
  Bytes file = sfnt::Build(sfnt::Font(glyphs, false));
  ASSERT_LE(7000 * 18, 0x1FFFE);
  std::vector<uint16_t> all(glyphs.size()), half(glyphs.size() / 2);
  for (size_t g = 0; g < all.size(); ++g) all[g] = static_cast<uint16_t>(g);
  // The even glyphs 0 to 6998, so glyph 0 and the glyph checked below are among them.
  for (size_t g = 0; g < half.size(); ++g) half[g] = static_cast<uint16_t>(2 * g);

  struct Case {
    const char* name;
    const std::vector<uint16_t>& wanted;
    int locFormat;
  } cases[] = {{"every glyph", all, 1}, {"half of them", half, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes subset = Subset(file, c.wanted);
    EXPECT_EQ(sfnt::Get16(ReadTables(subset)[sfnt::Tag("head")], 50), c.locFormat);
    std::vector<uint32_t> lengths = GlyphLengths(subset);
    for (uint16_t g : c.wanted) ASSERT_EQ(lengths[g], 20u);
    Face reduced(subset), original(file);
    ASSERT_TRUE(reduced.Loaded());
    // 6998 is the last even glyph and lies near the end of 'glyf', where it is read back through
    // the loca format the subset chose.
    EXPECT_EQ(reduced.Outline(6998), original.Outline(6998));
  }
}

// A collection made of two installed fonts: each face subsets exactly as
// the font it was made from, and a face beyond the collection is refused.
TEST(FontSubset, CollectionFaceSubsetsAsItsOwnFont) {
  Bytes mono = ReadFile(MatchFont("Liberation Mono")), sans = ReadFile(MatchFont("Liberation Sans"));
  // A collection built from both files' tables: each face must subset to exactly the bytes its own
  // font gives.
  Bytes collection = sfnt::BuildCollection({ReadTables(mono), ReadTables(sans)});
  std::vector<uint16_t> wanted = {36, 37, 38, 100, 200};
  EXPECT_EQ(Subset(collection, wanted, 0), Subset(mono, wanted));
  EXPECT_EQ(Subset(collection, wanted, 1), Subset(sans, wanted));
  // 0xAB marks the output: a refused face must leave it untouched, and this includes face 1 of a
  // lone font.
  Bytes out = {0xAB};
  EXPECT_FALSE(SubsetTrueType(collection, 2, wanted, out));
  EXPECT_FALSE(SubsetTrueType(mono, 1, wanted, out));
  EXPECT_EQ(out, Bytes{0xAB});
}

TEST(FontSubset, InstalledCollectionsSubsetEveryFace) {
  std::vector<std::string> collections = InstalledFonts(".ttc");
  if (collections.empty()) GTEST_SKIP() << "no .ttc font installed";
  for (const std::string& path : collections) {
    SCOPED_TRACE(path);
    Bytes file = ReadFile(path);
    Face first(file, 0);
    ASSERT_TRUE(first.Loaded());
    // Faces without 'glyf' are skipped, and num_faces itself, one past the last face, is asked for
    // after the loop and must be refused.
    long faces = first->num_faces;
    for (long i = 0; i < faces; ++i) {
      Face original(file, i);
      if (!original.HasTable(sfnt::Tag("glyf"))) continue;
      // The letter 'A' and glyph 3 are enough to see that the subset loads with the original glyph
      // count and keeps one outline.
      std::vector<uint16_t> wanted = {static_cast<uint16_t>(FT_Get_Char_Index(original.Get(), U'A')), 3};
      Face reduced(Subset(file, wanted, static_cast<uint32_t>(i)));
      ASSERT_TRUE(reduced.Loaded());
      EXPECT_EQ(reduced->num_glyphs, original->num_glyphs);
      EXPECT_EQ(reduced.Outline(wanted[0]), original.Outline(wanted[0]));
    }
    Bytes out;
    EXPECT_FALSE(SubsetTrueType(file, static_cast<uint32_t>(faces), {}, out));
  }
}

TEST(FontSubset, FontsWithoutTrueTypeOutlinesAnswerFalse) {
  // Liberation Sans with its outlines named as CFF ones, and without 'loca'.
  Bytes sans = ReadFile(MatchFont("Liberation Sans"));
  sfnt::Tables tables = ReadTables(sans);
  // The first synthetic font renames 'glyf' to 'CFF ', and the second keeps 'glyf' but has no
  // 'loca'. Up to four installed CFF fonts follow, as fonts.size() < 6 allows.
  tables[sfnt::Tag("CFF ")] = tables[sfnt::Tag("glyf")];
  tables.erase(sfnt::Tag("glyf"));
  std::vector<Bytes> fonts = {sfnt::Build(tables)};
  tables = ReadTables(sans);
  tables.erase(sfnt::Tag("loca"));
  fonts.push_back(sfnt::Build(tables));
  std::vector<std::string> installed = InstalledFonts(".otf");
  for (size_t i = 0; i < installed.size() && fonts.size() < 6; ++i) {
    Bytes file = ReadFile(installed[i]);
    Face face(file);
    if (face.Loaded() && !face.HasTable(sfnt::Tag("glyf"))) fonts.push_back(std::move(file));
  }
  for (size_t i = 0; i < fonts.size(); ++i) {
    SCOPED_TRACE(i < 2 ? "synthetic " + std::to_string(i) : "installed CFF font");
    Bytes out = {0xAB};
    EXPECT_FALSE(SubsetTrueType(fonts[i], 0, std::vector<uint16_t>{1, 2, 3}, out));
    EXPECT_EQ(out, Bytes{0xAB});
  }
}

// Where a table of `font` starts and how long it is, by its record.
size_t RecordOf(const Bytes& font, const char* tag) {
  // Returns the record's place in the directory. A missing tag is recorded as a failure and 0 is
  // returned, so the test goes on.
  for (uint16_t i = 0; i < sfnt::Get16(font, 4); ++i)
    if (sfnt::Get32(font, 12 + 16 * i) == sfnt::Tag(tag)) return 12 + 16 * i;
  ADD_FAILURE() << "no " << tag;
  return 0;
}
uint32_t OffsetOf(const Bytes& font, const char* tag) { return sfnt::Get32(font, RecordOf(font, tag) + 8); }
uint32_t LengthOf(const Bytes& font, const char* tag) { return sfnt::Get32(font, RecordOf(font, tag) + 12); }

TEST(FontSubset, DamagedFontsAnswerFalseWithoutReadingOutside) {
  const Bytes sans = ReadFile(MatchFont("Liberation Sans"));
  const std::vector<sfnt::Glyph> glyphs = NestedGlyphs();
  // NestedGlyphs with short loca: six glyphs, small enough to damage by hand.
  const Bytes small = sfnt::Build(sfnt::Font(glyphs, false));
  const size_t loca = OffsetOf(small, "loca"), glyf = OffsetOf(small, "glyf");
  // Short loca stores half the offset, so glyfOffset must be even.
  auto locaEntry = [&](Bytes& f, size_t g, uint32_t glyfOffset) { sfnt::Set16(f, loca + 2 * g, glyfOffset / 2); };
  auto glyphAt = [&](size_t g) {
    size_t at = glyf;
    // Steps over each earlier glyph rounded up to 2 bytes, the layout this helper takes the
    // builder to use.
    for (size_t i = 0; i < g; ++i) at += (glyphs[i].size() + 1) & ~size_t(1);
    return at;
  };

  struct Case {
    const char* name;
    const Bytes& base;
    std::function<void(Bytes&)> damage;
    // By default the two composites are wanted from face 0, and the subsetter must refuse.
    std::vector<uint16_t> wanted = {3, 4};
    uint32_t face = 0;
    bool answer = false;
  };
  // Entry g + 1 of loca is where glyph g ends. So the glyph 0 case rewrites entry 1, and the
  // short-header case ends glyph 1 only 8 bytes after its start, inside a glyph's 10-byte header.
  // The only case answering true damages the end of glyph 4, which a subset of glyph 1 never
  // reads. The wrapping hmtx offset plus its length passes 2^32.
  std::vector<Case> cases = {
      {"nothing", sans, [](Bytes& f) { f.clear(); }},
      {"three bytes", sans, [](Bytes& f) { f.resize(3); }},
      {"header only", sans, [](Bytes& f) { f.resize(12); }},
      {"directory cut", sans, [](Bytes& f) { f.resize(12 + 16 * sfnt::Get16(f, 4) - 1); }},
      {"glyf offset past the end", sans, [](Bytes& f) { sfnt::Set32(f, RecordOf(f, "glyf") + 8, uint32_t(f.size()) - 2); }},
      {"head length past the end", sans, [](Bytes& f) { sfnt::Set32(f, RecordOf(f, "head") + 12, 0xFFFFFFF0); }},
      {"hmtx offset wrapping around", sans, [](Bytes& f) { sfnt::Set32(f, RecordOf(f, "hmtx") + 8, 0xFFFFFFF0); }},
      {"head too short", small, [](Bytes& f) { sfnt::Set32(f, RecordOf(f, "head") + 12, 50); }},
      {"maxp too short", small, [](Bytes& f) { sfnt::Set32(f, RecordOf(f, "maxp") + 12, 5); }},
      {"post too short", small, [](Bytes& f) { sfnt::Set32(f, RecordOf(f, "post") + 12, 12); }},
      {"no head", small, [](Bytes& f) { sfnt::Set32(f, RecordOf(f, "head"), sfnt::Tag("heaD")); }},
      {"no hhea", small, [](Bytes& f) { sfnt::Set32(f, RecordOf(f, "hhea"), sfnt::Tag("hheA")); }},
      {"no maxp", small, [](Bytes& f) { sfnt::Set32(f, RecordOf(f, "maxp"), sfnt::Tag("maxP")); }},
      {"no hmtx", small, [](Bytes& f) { sfnt::Set32(f, RecordOf(f, "hmtx"), sfnt::Tag("hmtX")); }},
      {"loca format 2", small, [](Bytes& f) { sfnt::Set16(f, OffsetOf(f, "head") + 50, 2); }},
      {"no glyphs", small, [](Bytes& f) { sfnt::Set16(f, OffsetOf(f, "maxp") + 4, 0); }},
      {"more glyphs than loca holds", small, [](Bytes& f) { sfnt::Set16(f, OffsetOf(f, "maxp") + 4, 7); }},
      {"glyph 0 ends past glyf", small, [&](Bytes& f) { locaEntry(f, 1, LengthOf(f, "glyf") + 2); }},
      {"wanted glyph runs backwards", small, [&](Bytes& f) { locaEntry(f, 3, uint32_t(glyphAt(4) - glyf + 2)); }},
      {"wanted glyphs share bytes", small, [&](Bytes& f) { locaEntry(f, 3, uint32_t(glyphAt(1) - glyf)); }, {1, 3}},
      {"glyph shorter than its header", small, [&](Bytes& f) { locaEntry(f, 2, uint32_t(glyphAt(1) - glyf + 8)); }, {1}},
      {"component beyond the font", small, [&](Bytes& f) { sfnt::Set16(f, glyphAt(3) + 12, 6); }, {3}},
      {"component record cut by the glyph's end", small,
       [&](Bytes& f) { sfnt::Set16(f, glyphAt(4) + 18, 0x0023); }, {4}},
      {"last component's matrix cut by the glyph's end", small,
       [&](Bytes& f) { sfnt::Set16(f, glyphAt(4) + 18, 0x0083); }, {4}},
      {"a damaged glyph no one wants", small, [&](Bytes& f) { locaEntry(f, 5, LengthOf(f, "glyf") + 2); }, {1},
       0, true},
      {"second face of a lone font", small, [](Bytes&) {}, {1}, 1},
      {"collection of more faces than it holds", small,
       [](Bytes& f) {
         Bytes header;
         // A collection header claiming 0x10000000 faces, with no offsets after it, so face
         // 0x0FFFFFFF lies past the end.
         for (uint32_t v : {sfnt::Tag("ttcf"), 0x00010000u, 0x10000000u}) sfnt::Put32(header, v);
         f.insert(f.begin(), header.begin(), header.end());
       },
       {1}, 0x0FFFFFFF},
      {"collection face past the end", small,
       [](Bytes& f) {
         // Four words, 16 bytes, are prepended, hence the + 16 in the face's offset.
         Bytes header;
         // 11 bytes before the end: less than a directory header
         for (uint32_t v : {sfnt::Tag("ttcf"), 0x00010000u, 1u, uint32_t(f.size() + 16 - 11)}) sfnt::Put32(header, v);
         f.insert(f.begin(), header.begin(), header.end());
       }},
  };
  // Cut inside each table the subset reads or copies.
  for (const char* tag : {"head", "hhea", "maxp", "hmtx", "loca", "glyf", "post", "cvt ", "fpgm", "prep", "name", "OS/2"}) {
    // Each table loses its last byte, so its recorded end lies one past the file.
    cases.push_back({tag, small, [tag](Bytes& f) { f.resize(OffsetOf(f, tag) + LengthOf(f, tag) - 1); }});
  }
  // In the installed font the cut falls halfway into the table, with ordinary letters wanted.
  for (const char* tag : {"head", "loca", "glyf", "name"})
    cases.push_back({tag, sans, [tag](Bytes& f) { f.resize(OffsetOf(f, tag) + LengthOf(f, tag) / 2); }, {36, 37}});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes font = c.base;
    c.damage(font);
    font.shrink_to_fit();  // a read past the font's bytes is one the address sanitizer sees
    Bytes out = {0xAB};
    // On a refusal the 0xAB must remain, so a failed subset writes nothing to the output.
    EXPECT_EQ(SubsetTrueType(font, c.face, c.wanted, out), c.answer);
    if (!c.answer) {
      EXPECT_EQ(out, Bytes{0xAB});
    }
  }
}

// Writes the fuzz target's seeds (tests/fuzz/font_subset/corpus) from the
// fonts above: run with --gtest_also_run_disabled_tests and
// VNT_FONT_SUBSET_SEEDS set to the corpus folder. A seed is the face index,
// the count of glyph numbers, the numbers (2 bytes each, low byte first),
// then the font.
TEST(FontSubset, DISABLED_WriteFuzzSeeds) {
  const char* dir = std::getenv("VNT_FONT_SUBSET_SEEDS");
  // Without the variable the test fails rather than writing to some other folder.
  ASSERT_TRUE(dir);
  sfnt::Tables nested = sfnt::Font(NestedGlyphs(), false), looped = sfnt::Font(LoopedGlyphs(), true);
  struct Seed {
    const char* name;
    uint8_t face;
    std::vector<uint16_t> wanted;
    Bytes font;
  } seeds[] = {
      {"nested-short-loca", 0, {4, 5}, sfnt::Build(nested)},
      {"looped-long-loca", 0, {1, 4}, sfnt::Build(looped)},
      {"collection", 1, {2, 3}, sfnt::BuildCollection({nested, looped})},
  };
  for (const auto& s : seeds) {
    // Face and count are one byte each, so a seed holds at most 255 numbers; each number goes low
    // byte first.
    Bytes seed = {s.face, static_cast<uint8_t>(s.wanted.size())};
    for (uint16_t g : s.wanted) seed.insert(seed.end(), {static_cast<uint8_t>(g), static_cast<uint8_t>(g >> 8)});
    seed.insert(seed.end(), s.font.begin(), s.font.end());
    // The temporary stream writes and closes at the end of the statement.
    std::ofstream(std::string(dir) + "/" + s.name, std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
}

}  // namespace
