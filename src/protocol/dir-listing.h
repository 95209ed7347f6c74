// One directory listing of a worker, held in the worker's listing slots.
//
// OpenDirListing collects the files below a folder once; NextDirEntry then
// hands out ".", ".." and each collected file with its times and size, read
// at that moment. Hidden means a name beginning with "."; symbolic links to
// folders are never entered (a cycle cannot loop), a link to a file is listed
// with its target's data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct DirListing {
  uint32_t _position = 0;
  std::vector<std::string> _entries;  // full paths, in collection order
  std::string _dir;
};

struct DirEntryInfo {
  std::string fileName;
  std::string createTime, lastAccTime, lastModTime;
  uint32_t fileSizeHigh = 0;
  uint32_t fileSizeLow = 0;
  int32_t fileType = 0;
};

enum : int32_t {
  kEntryFolder = 68,  // 'D'
  kEntryFile = 70,    // 'F'
};

// A listing holds at most this many files; a larger tree is refused.
constexpr size_t kMaxListingEntries = 200000;

// Windows wildcard matching as the client expects it: '*' and '?' over
// characters (UTF-8 code points; '?' is one character, not one byte), letter
// case ignored as Windows ignores it, beyond ASCII too ("É.txt" matches
// "é.txt"); "", "*" and "*.*" match every name; a pattern ending in "." also
// matches the name without that dot ("*." matches names without a dot).
bool MatchesWildcard(std::string_view pattern, std::string_view name);

// None when no folder is at `path`, the tree holds more than
// kMaxListingEntries files, or `stop` answers true during the walk.
std::unique_ptr<DirListing> OpenDirListing(const std::string& path, std::string_view pattern,
                                           const std::function<bool()>& stop = {});
// 1 when `entry` was filled, 0 at the end. nameLen has no effect.
int NextDirEntry(DirListing* listing, uint16_t nameLen, DirEntryInfo* entry);
void FillDirEntry(const std::string& path, DirEntryInfo* entry);

// Empties the listing's entries and destroys it.
void CloseDirListing(DirListing* listing);

// Slot ownership: a listing in a slot is released through CloseDirListing.
struct DirListingCloser {
  void operator()(DirListing* listing) const { CloseDirListing(listing); }
};
using DirListingPtr = std::unique_ptr<DirListing, DirListingCloser>;
