/*
 * Maps a file name's extension to a MIME type. A mime.types table is loaded into a hash map, and
 * the lower-cased text after the last dot of the last path segment is looked up in it.
 */
#include "http/mime.h"

#include <fstream>
#include <sstream>
#include <unordered_map>

namespace http {

namespace {

constexpr const char* kSystemTable = "/etc/mime.types";

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

using MimeTable = std::unordered_map<std::string, std::string>;

// mime.types: "type ext1 ext2 ..." per line, "#" starts a comment. The first
// type that names an extension wins.
MimeTable LoadTable(const std::string& path) {
  MimeTable table;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Everything from # on is dropped, so a comment may also follow the entries on a line.
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string type, extension;
    if (!(words >> type)) continue;
    while (words >> extension) table.emplace(Lower(extension), type);
  }
  return table;
}

std::string Lookup(const MimeTable& table, std::string_view path) {
  size_t slash = path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  // A name with no dot, or one ending in a dot, gets text/plain. A leading dot counts, so .bashrc
  // looks up bashrc.
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    auto found = table.find(Lower(name.substr(dot + 1)));
    if (found != table.end()) return found->second;
  }
  return "text/plain";
}

}  // namespace

std::string MimeTypeForPath(std::string_view path) {
  // Loaded once, on the first call; a missing file leaves the table empty, so every name then gets
  // text/plain.
  static const MimeTable table = LoadTable(kSystemTable);
  return Lookup(table, path);
}

std::string MimeTypeForPath(std::string_view path, const std::string& tablePath) {
  return Lookup(LoadTable(tablePath), path);
}

}  // namespace http
