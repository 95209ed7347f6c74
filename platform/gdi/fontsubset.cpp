#include "platform/gdi/fontsubset.h"

#include <algorithm>
#include <array>
#include <optional>

namespace win::gdi {

namespace {

// sfnt integers are big-endian.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, static_cast<uint16_t>(v >> 16));
  PutU16(p + 2, static_cast<uint16_t>(v));
}

constexpr uint32_t Tag(const char (&name)[5]) {
  return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
         uint8_t(name[3]);
}

constexpr size_t Pad4(size_t n) { return (n + 3) & ~size_t(3); }

// `length` bytes at `offset` lie inside `bytes` (no overflow on the way).
bool Within(std::span<const uint8_t> bytes, uint64_t offset, uint64_t length) {
  return offset <= bytes.size() && length <= bytes.size() - offset;
}

// The tables of one face that the subset reads or copies; a table missing
// from the font is std::nullopt.
struct Face {
  std::optional<std::span<const uint8_t>> head, hhea, maxp, hmtx, loca, glyf, post, cvt, fpgm, prep, name, os2;
};

// Where the table directory of face `faceIndex` starts: at 0 in a lone font,
// at the collection's offset for that face in a .ttc.
std::optional<size_t> FaceDirectory(std::span<const uint8_t> file, uint32_t faceIndex) {
  if (file.size() < 4 || U32(file.data()) != Tag("ttcf")) {
    if (faceIndex != 0) return std::nullopt;
    return 0;
  }
  if (!Within(file, 8, 4)) return std::nullopt;
  uint32_t faces = U32(file.data() + 8);
  uint64_t entry = 12 + uint64_t(faceIndex) * 4;
  if (faceIndex >= faces || !Within(file, entry, 4)) return std::nullopt;
  return U32(file.data() + entry);
}

// The tables named in the directory at `at`; each table the subset uses must
// lie inside the file. Table offsets count from the start of the file, in a
// collection too. The first of two records with the same tag counts.
std::optional<Face> ReadFace(std::span<const uint8_t> file, size_t at) {
  if (!Within(file, at, 12)) return std::nullopt;
  uint16_t count = U16(file.data() + at + 4);
  if (!Within(file, at + 12, uint64_t(count) * 16)) return std::nullopt;
  Face face;
  const std::pair<uint32_t, std::optional<std::span<const uint8_t>>*> wanted[] = {
      {Tag("head"), &face.head}, {Tag("hhea"), &face.hhea}, {Tag("maxp"), &face.maxp}, {Tag("hmtx"), &face.hmtx},
      {Tag("loca"), &face.loca}, {Tag("glyf"), &face.glyf}, {Tag("post"), &face.post}, {Tag("cvt "), &face.cvt},
      {Tag("fpgm"), &face.fpgm}, {Tag("prep"), &face.prep}, {Tag("name"), &face.name}, {Tag("OS/2"), &face.os2},
  };
  for (uint16_t i = 0; i < count; ++i) {
    const uint8_t* record = file.data() + at + 12 + size_t(i) * 16;
    uint32_t tag = U32(record);
    for (auto& [wantedTag, table] : wanted) {
      if (tag != wantedTag || table->has_value()) continue;
      uint32_t offset = U32(record + 8), length = U32(record + 12);
      if (!Within(file, offset, length)) return std::nullopt;
      *table = file.subspan(offset, length);
    }
  }
  return face;
}

// The glyph outlines of a face as 'loca' locates them in 'glyf'.
class Outlines {
 public:
  Outlines(std::span<const uint8_t> loca, std::span<const uint8_t> glyf, bool longOffsets)
      : _loca(loca), _glyf(glyf), _long(longOffsets) {}

  // Bytes of glyph `g` (< numGlyphs, with 'loca' checked to hold them all);
  // nullopt when 'loca' places them outside 'glyf' or backwards.
  std::optional<std::span<const uint8_t>> Glyph(uint16_t g) const {
    uint64_t start = Offset(g), end = Offset(g + 1);
    if (start > end || end > _glyf.size()) return std::nullopt;
    return _glyf.subspan(start, end - start);
  }

  // Where glyph `g`'s bytes start in 'glyf' (unchecked).
  uint64_t Offset(uint32_t g) const {
    return _long ? U32(_loca.data() + size_t(g) * 4) : uint64_t(U16(_loca.data() + size_t(g) * 2)) * 2;
  }

 private:
  std::span<const uint8_t> _loca, _glyf;
  bool _long;
};

// Composite glyph component flags.
constexpr uint16_t kArgsAreWords = 0x0001;
constexpr uint16_t kHaveScale = 0x0008;
constexpr uint16_t kMoreComponents = 0x0020;
constexpr uint16_t kHaveXYScale = 0x0040;
constexpr uint16_t kHaveTwoByTwo = 0x0080;
constexpr size_t kGlyphHeader = 10;

// Calls `use` with the glyph number of each component of composite glyph
// `glyph`; false when a component record runs past the glyph's bytes. A
// simple or empty glyph has none.
template <typename Use>
bool ForEachComponent(std::span<const uint8_t> glyph, Use&& use) {
  if (glyph.size() < kGlyphHeader || static_cast<int16_t>(U16(glyph.data())) >= 0) return true;
  size_t at = kGlyphHeader;
  for (;;) {
    if (!Within(glyph, at, 4)) return false;
    uint16_t flags = U16(glyph.data() + at);
    if (!use(U16(glyph.data() + at + 2))) return false;
    at += 4 + ((flags & kArgsAreWords) ? 4 : 2);
    if (flags & kHaveScale)
      at += 2;
    else if (flags & kHaveXYScale)
      at += 4;
    else if (flags & kHaveTwoByTwo)
      at += 8;
    if (at > glyph.size()) return false;
    if (!(flags & kMoreComponents)) return true;
  }
}

// Marks glyph 0, the wanted glyphs below numGlyphs and, through composite
// glyphs, their components. Each glyph enters the work list once, when first
// marked, so nesting of any depth, loops included, ends after at most
// numGlyphs steps. False for a kept glyph that is damaged: outside 'glyf',
// shorter than its header, or with a component that is no glyph of the font.
bool MarkKept(const Outlines& outlines, uint16_t numGlyphs, std::span<const uint16_t> glyphs,
              std::vector<bool>& kept) {
  kept.assign(numGlyphs, false);
  std::vector<uint16_t> work;
  work.reserve(std::min<size_t>(glyphs.size() + 1, numGlyphs));
  auto mark = [&](uint16_t g) {
    if (g >= numGlyphs) return false;
    if (!kept[g]) {
      kept[g] = true;
      work.push_back(g);
    }
    return true;
  };
  mark(0);
  for (uint16_t g : glyphs) mark(g);  // beyond numGlyphs: not a glyph of this font, ignored
  while (!work.empty()) {
    uint16_t g = work.back();
    work.pop_back();
    auto glyph = outlines.Glyph(g);
    if (!glyph || (!glyph->empty() && glyph->size() < kGlyphHeader)) return false;
    if (!ForEachComponent(*glyph, mark)) return false;
  }
  return true;
}

// The rebuilt 'glyf' and 'loca': kept glyphs copied, each padded to 4 bytes,
// the others empty. Kept glyphs must follow one another in 'glyf' without
// overlapping, which bounds the new 'glyf' by the old one.
struct Rebuilt {
  std::vector<uint8_t> glyf, loca;
  bool longOffsets = false;
};

std::optional<Rebuilt> RebuildOutlines(const Outlines& outlines, const std::vector<bool>& kept, bool longOffsets) {
  size_t size = 0;
  uint64_t previousEnd = 0;
  for (size_t g = 0; g < kept.size(); ++g) {
    if (!kept[g]) continue;
    uint64_t start = outlines.Offset(g);
    if (start < previousEnd) return std::nullopt;
    auto glyph = outlines.Glyph(static_cast<uint16_t>(g));  // checked while marking
    previousEnd = start + glyph->size();
    size += Pad4(glyph->size());
  }
  Rebuilt out;
  // Short offsets count 2-byte words in 16 bits; a subset of a short-offset
  // font outgrows them only through the padding, and then goes long.
  out.longOffsets = longOffsets || size > 0x1FFFE;
  size_t entry = out.longOffsets ? 4 : 2;
  out.glyf.reserve(size);
  out.loca.resize((kept.size() + 1) * entry);
  auto put = [&](size_t g) {
    uint8_t* at = out.loca.data() + g * entry;
    if (out.longOffsets)
      PutU32(at, static_cast<uint32_t>(out.glyf.size()));
    else
      PutU16(at, static_cast<uint16_t>(out.glyf.size() / 2));
  };
  for (size_t g = 0; g < kept.size(); ++g) {
    put(g);
    if (!kept[g]) continue;
    auto glyph = outlines.Glyph(static_cast<uint16_t>(g));
    out.glyf.insert(out.glyf.end(), glyph->begin(), glyph->end());
    out.glyf.resize(Pad4(out.glyf.size()), 0);
  }
  put(kept.size());
  return out;
}

// A 'post' of version 3.0: no glyph names, the original's italic angle,
// underline and fixed pitch (bytes 4 to 15 of every version).
std::array<uint8_t, 32> PostVersion3(const std::optional<std::span<const uint8_t>>& post) {
  std::array<uint8_t, 32> out{};
  PutU32(out.data(), 0x00030000);
  if (post) std::copy_n(post->begin() + 4, 12, out.begin() + 4);
  return out;
}

uint32_t Checksum(std::span<const uint8_t> bytes) {
  uint32_t sum = 0;
  size_t whole = bytes.size() & ~size_t(3);
  for (size_t i = 0; i < whole; i += 4) sum += U32(bytes.data() + i);
  if (whole < bytes.size()) {
    uint8_t last[4] = {0, 0, 0, 0};
    std::copy(bytes.begin() + whole, bytes.end(), last);
    sum += U32(last);
  }
  return sum;
}

struct OutTable {
  uint32_t tag;
  std::span<const uint8_t> bytes;
};

constexpr size_t kHeadAdjustment = 8;
constexpr size_t kHeadLocFormat = 50;
constexpr size_t kHeadSize = 54;
constexpr uint32_t kChecksumMagic = 0xB1B0AFBA;

// The sfnt of `tables`: directory sorted by tag, each table 4-byte aligned
// and zero padded, checksums set, and the head's checkSumAdjustment (zero in
// `tables`) set from the whole file.
std::vector<uint8_t> WriteSfnt(std::vector<OutTable> tables) {
  std::sort(tables.begin(), tables.end(), [](const OutTable& a, const OutTable& b) { return a.tag < b.tag; });
  uint16_t count = static_cast<uint16_t>(tables.size());
  uint16_t power = 1, log2 = 0;
  while (power * 2 <= count) power *= 2, ++log2;
  size_t size = 12 + tables.size() * 16;
  for (const auto& t : tables) size += Pad4(t.bytes.size());

  std::vector<uint8_t> out(size, 0);
  PutU32(out.data(), 0x00010000);
  PutU16(out.data() + 4, count);
  PutU16(out.data() + 6, static_cast<uint16_t>(power * 16));
  PutU16(out.data() + 8, log2);
  PutU16(out.data() + 10, static_cast<uint16_t>(count * 16 - power * 16));
  size_t at = 12 + tables.size() * 16;
  size_t headAt = 0;
  for (size_t i = 0; i < tables.size(); ++i) {
    const auto& t = tables[i];
    uint8_t* record = out.data() + 12 + i * 16;
    PutU32(record, t.tag);
    PutU32(record + 4, Checksum(t.bytes));
    PutU32(record + 8, static_cast<uint32_t>(at));
    PutU32(record + 12, static_cast<uint32_t>(t.bytes.size()));
    std::copy(t.bytes.begin(), t.bytes.end(), out.begin() + at);
    if (t.tag == Tag("head")) headAt = at;
    at += Pad4(t.bytes.size());
  }
  PutU32(out.data() + headAt + kHeadAdjustment, kChecksumMagic - Checksum(out));
  return out;
}

}  // namespace

bool SubsetTrueType(std::span<const uint8_t> file, uint32_t faceIndex, std::span<const uint16_t> glyphs,
                    std::vector<uint8_t>& out) {
  auto directory = FaceDirectory(file, faceIndex);
  if (!directory) return false;
  auto face = ReadFace(file, *directory);
  if (!face || !face->glyf || !face->loca || !face->head || !face->hhea || !face->maxp || !face->hmtx) return false;
  if (face->head->size() < kHeadSize || face->maxp->size() < 6 || (face->post && face->post->size() < 16))
    return false;
  int16_t locFormat = static_cast<int16_t>(U16(face->head->data() + kHeadLocFormat));
  if (locFormat != 0 && locFormat != 1) return false;
  bool longOffsets = locFormat == 1;
  uint16_t numGlyphs = U16(face->maxp->data() + 4);
  if (numGlyphs == 0 || face->loca->size() < (size_t(numGlyphs) + 1) * (longOffsets ? 4 : 2)) return false;

  Outlines outlines(*face->loca, *face->glyf, longOffsets);
  std::vector<bool> kept;
  if (!MarkKept(outlines, numGlyphs, glyphs, kept)) return false;
  auto rebuilt = RebuildOutlines(outlines, kept, longOffsets);
  if (!rebuilt) return false;

  std::vector<uint8_t> head(face->head->begin(), face->head->end());
  PutU32(head.data() + kHeadAdjustment, 0);
  PutU16(head.data() + kHeadLocFormat, rebuilt->longOffsets ? 1 : 0);
  auto post = PostVersion3(face->post);

  std::vector<OutTable> tables = {
      {Tag("head"), head},          {Tag("hhea"), *face->hhea}, {Tag("maxp"), *face->maxp},
      {Tag("hmtx"), *face->hmtx},   {Tag("loca"), rebuilt->loca}, {Tag("glyf"), rebuilt->glyf},
      {Tag("post"), post},
  };
  const std::pair<uint32_t, const std::optional<std::span<const uint8_t>>*> copied[] = {
      {Tag("cvt "), &face->cvt}, {Tag("fpgm"), &face->fpgm}, {Tag("prep"), &face->prep},
      {Tag("name"), &face->name}, {Tag("OS/2"), &face->os2},
  };
  for (const auto& [tag, table] : copied)
    if (*table) tables.push_back({tag, **table});
  out = WriteSfnt(std::move(tables));
  return true;
}

}  // namespace win::gdi
