// Small TrueType fonts made in memory for the font subsetter's tests and its
// fuzz seeds: simple glyphs of one contour, composite glyphs of offset
// components, either loca format, and collections of such fonts. Checksums
// are left zero (FreeType does not read them; the subsetter writes its own).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sfnt {

inline void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
inline void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}
inline uint16_t Get16(const std::vector<uint8_t>& in, size_t at) { return static_cast<uint16_t>(in[at] << 8 | in[at + 1]); }
inline uint32_t Get32(const std::vector<uint8_t>& in, size_t at) { return uint32_t(Get16(in, at)) << 16 | Get16(in, at + 2); }
inline void Set16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}
inline void Set32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  Set16(out, at, v >> 16);
  Set16(out, at + 2, v & 0xFFFF);
}

inline uint32_t Tag(const std::string& name) { return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 | uint8_t(name[3]); }

using Glyph = std::vector<uint8_t>;

// One closed contour through `points`, all on the curve.
inline Glyph SimpleGlyph(const std::vector<std::pair<int16_t, int16_t>>& points, std::vector<uint8_t> instructions = {}) {
  int16_t xMin = INT16_MAX, yMin = INT16_MAX, xMax = INT16_MIN, yMax = INT16_MIN;
  for (auto [x, y] : points) {
    xMin = std::min(xMin, x), xMax = std::max(xMax, x);
    yMin = std::min(yMin, y), yMax = std::max(yMax, y);
  }
  Glyph g;
  Put16(g, 1);
  for (int16_t v : {xMin, yMin, xMax, yMax}) Put16(g, static_cast<uint16_t>(v));
  Put16(g, static_cast<uint16_t>(points.size() - 1));
  Put16(g, static_cast<uint16_t>(instructions.size()));
  g.insert(g.end(), instructions.begin(), instructions.end());
  for (size_t i = 0; i < points.size(); ++i) g.push_back(0x01);  // on the curve, 16-bit deltas
  int16_t last = 0;
  for (auto [x, y] : points) Put16(g, static_cast<uint16_t>(x - last)), last = x;
  last = 0;
  for (auto [x, y] : points) Put16(g, static_cast<uint16_t>(y - last)), last = y;
  return g;
}

struct Component {
  uint16_t glyph;
  int16_t dx, dy;
};

// Components placed at their offsets (ARG_1_AND_2_ARE_WORDS, ARGS_ARE_XY_VALUES).
inline Glyph CompositeGlyph(const std::vector<Component>& components) {
  Glyph g;
  Put16(g, 0xFFFF);
  for (int i = 0; i < 4; ++i) Put16(g, 0);
  for (size_t i = 0; i < components.size(); ++i) {
    Put16(g, 0x0003 | (i + 1 < components.size() ? 0x0020 : 0));
    Put16(g, components[i].glyph);
    Put16(g, static_cast<uint16_t>(components[i].dx));
    Put16(g, static_cast<uint16_t>(components[i].dy));
  }
  return g;
}

// Tables by tag; written in tag order after the directory, each 4-aligned.
using Tables = std::map<uint32_t, std::vector<uint8_t>>;

// The directory of one face at `at` in `out`, whose tables start at `dataAt`.
inline void WriteDirectory(const Tables& tables, std::vector<uint8_t>& out, size_t at, size_t dataAt) {
  Set32(out, at, 0x00010000);
  Set16(out, at + 4, static_cast<uint32_t>(tables.size()));
  size_t record = at + 12;
  for (const auto& [tag, bytes] : tables) {
    Set32(out, record, tag);
    Set32(out, record + 8, static_cast<uint32_t>(dataAt));
    Set32(out, record + 12, static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), out.begin() + dataAt);
    dataAt += (bytes.size() + 3) & ~size_t(3);
    record += 16;
  }
}

inline size_t TablesSize(const Tables& tables) {
  size_t size = 0;
  for (const auto& [tag, bytes] : tables) size += (bytes.size() + 3) & ~size_t(3);
  return size;
}

inline std::vector<uint8_t> Build(const Tables& tables) {
  size_t directory = 12 + 16 * tables.size();
  std::vector<uint8_t> out(directory + TablesSize(tables), 0);
  WriteDirectory(tables, out, 0, directory);
  return out;
}

// A collection of the faces, each with its own copy of its tables.
inline std::vector<uint8_t> BuildCollection(const std::vector<Tables>& faces) {
  std::vector<uint8_t> out;
  Put32(out, Tag("ttcf"));
  Put32(out, 0x00010000);
  Put32(out, static_cast<uint32_t>(faces.size()));
  size_t at = out.size() + 4 * faces.size();
  std::vector<size_t> directories;
  for (const auto& face : faces) {
    Put32(out, static_cast<uint32_t>(at));
    directories.push_back(at);
    at += 12 + 16 * face.size();
  }
  out.resize(at, 0);
  for (size_t i = 0; i < faces.size(); ++i) {
    size_t dataAt = out.size();
    out.resize(dataAt + TablesSize(faces[i]), 0);
    WriteDirectory(faces[i], out, directories[i], dataAt);
  }
  return out;
}

// The tables of a font of `glyphs`, each advancing 600 + 10 * its number
// units (one hmtx entry per glyph), with small 'cvt ', 'fpgm', 'prep', 'name',
// 'OS/2', a 'post' of version 2.0 and a 'DSIG' that a subset drops.
inline Tables Font(const std::vector<Glyph>& glyphs, bool longLoca) {
  Tables t;
  auto& head = t[Tag("head")];
  head.assign(54, 0);
  Set32(head, 0, 0x00010000);
  Set32(head, 12, 0x5F0F3CF5);  // magic number
  Set16(head, 18, 1000);        // units per em
  Set16(head, 50, longLoca ? 1 : 0);
  auto& hhea = t[Tag("hhea")];
  hhea.assign(36, 0);
  Set32(hhea, 0, 0x00010000);
  Set16(hhea, 4, 800);
  Set16(hhea, 6, static_cast<uint16_t>(-200));
  Set16(hhea, 34, static_cast<uint32_t>(glyphs.size()));
  auto& maxp = t[Tag("maxp")];
  Put32(maxp, 0x00005000);
  Put16(maxp, static_cast<uint32_t>(glyphs.size()));
  auto& hmtx = t[Tag("hmtx")];
  auto& loca = t[Tag("loca")];
  auto& glyf = t[Tag("glyf")];
  for (size_t i = 0; i < glyphs.size(); ++i) {
    Put16(hmtx, static_cast<uint32_t>(600 + 10 * i));
    Put16(hmtx, 0);
    longLoca ? Put32(loca, static_cast<uint32_t>(glyf.size())) : Put16(loca, static_cast<uint32_t>(glyf.size() / 2));
    glyf.insert(glyf.end(), glyphs[i].begin(), glyphs[i].end());
    if (glyf.size() % 2) glyf.push_back(0);  // short offsets need 2-byte steps
  }
  longLoca ? Put32(loca, static_cast<uint32_t>(glyf.size())) : Put16(loca, static_cast<uint32_t>(glyf.size() / 2));
  t[Tag("cvt ")] = {0x00, 0x10, 0x00, 0x20};
  t[Tag("fpgm")] = {0xB0, 0x01};        // PUSHB[0] 1
  t[Tag("prep")] = {0xB0, 0x02, 0x21};  // PUSHB[0] 2, POP
  t[Tag("name")] = {0, 0, 0, 0, 0, 6};  // format 0, no records
  t[Tag("OS/2")].assign(78, 0);
  auto& post = t[Tag("post")];
  Put32(post, 0x00020000);
  Put32(post, 0xFFF40000);  // italic angle -12
  Put16(post, static_cast<uint16_t>(-100));
  Put16(post, 50);
  Put32(post, 1);  // fixed pitch
  post.resize(32, 0);
  Put16(post, static_cast<uint32_t>(glyphs.size()));
  for (size_t i = 0; i < glyphs.size(); ++i) Put16(post, 0);  // all .notdef
  t[Tag("DSIG")] = {0, 0, 0, 1, 0, 0, 0, 0};
  return t;
}

}  // namespace sfnt
