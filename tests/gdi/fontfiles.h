// The machine's font files, as fontconfig knows them, for the font tests and
// benchmarks.
#pragma once

#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace fontfiles {

// An unreadable path, including the empty one MatchFont gives when nothing matches, yields an
// empty vector rather than an error.
inline std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file fontconfig gives for `family`.
inline std::string MatchFont(const char* family) {
  // The family string is parsed as a fontconfig pattern, so style terms such as ':bold:italic'
  // narrow it. Both substitution steps run before FcFontMatch, and the result is the closest font,
  // not necessarily one of that family.
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string path;
  FcChar8* file = nullptr;
  // The path is copied before the match is destroyed, since the string FcPatternGetString gives
  // points into it.
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) path = reinterpret_cast<char*>(file);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return path;
}

// Installed font files whose names end in `suffix` (".ttc", ".otf").
inline std::vector<std::string> InstalledFonts(const std::string& suffix) {
  // An empty pattern lists every installed font, and the object set limits each result to its file
  // name.
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  std::set<std::string> files;
  for (int i = 0; fonts && i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    std::string path = reinterpret_cast<char*>(file);
    // The comparison is case-sensitive, and a name that is only the suffix is left out. The set
    // drops repeats, such as a collection listed once per face, and returns the paths sorted.
    if (path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0)
      files.insert(path);
  }
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return {files.begin(), files.end()};
}

}  // namespace fontfiles
