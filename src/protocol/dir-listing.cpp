/*
 * Lists the files below a folder that match a wildcard, compared the way Windows compares file
 * names, and serves them as directory entries. OpenDirListing walks the tree depth-first through
 * Walker, collecting full paths of matching files up to kMaxListingEntries. Subfolders come before
 * files, and each level is sorted by name ignoring case. NextDirEntry hands out "." and ".." and
 * then those paths in order, filling times and sizes through FillDirEntry. Matching compares the
 * upper-cased code points that Characters gives, using Match.
 */
#include "protocol/dir-listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstdio>

#include "platform/textcase.h"
#include "util/log.h"

namespace {

// The text's characters as Windows compares file names: the code points of
// its UTF-8, upper-cased. A byte outside a well-formed sequence is a
// character of its own, above the Unicode range, so it equals only itself.
std::u32string Characters(std::string_view text) {
  // Indexed by sequence length; a decoded value below its entry is an overlong form and is
  // refused, so C0 80 decodes to 0, which is below 0x80.
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};  // no overlong forms
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 110xxxxx gives 2, 1110xxxx gives 3 and 11110xxx gives 4; a
    // continuation byte or one from F8 up gives 0.
    size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    // Keeps the lead byte's payload bits: for length 2, 0x7F >> 2 is 0x1F, which keeps five bits.
    char32_t c = length == 1 ? byte : byte & (0x7F >> length);
    bool whole = length != 0 && i + length <= text.size();
    for (size_t k = 1; whole && k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      c = (c << 6) | (next & 0x3F);
    }
    // Only the bad lead byte is consumed, so the bytes after it are decoded again as new
    // characters.
    if (!whole || c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      // Lifting the byte above 0x10FFFF keeps each bad byte distinct from every code point and
      // from other bad bytes.
      out.push_back(0x110000 + byte);
      ++i;
      continue;
    }
    out.push_back(win::UpcaseChar(c));
    i += length;
  }
  return out;
}

bool Match(std::u32string_view pattern, std::u32string_view name) {
  // Iterative '*' matching with one back-tracking point.
  size_t p = 0, n = 0, star = std::u32string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
      ++p, ++n;
    } else if (p < pattern.size() && pattern[p] == U'*') {
      // Records the star and the name position it starts from, matching no characters at first.
      star = p++;
      resume = n;
    } else if (star != std::u32string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  // Only trailing stars may be left over once the name is used up.
  return p == pattern.size();
}

class Walker {
 public:
  Walker(std::string_view pattern, const std::function<bool()>& stop, std::vector<std::string>* entries)
      : _pattern(pattern), _stop(stop), _entries(entries) {}

  // False when the walk must give up (too many entries, or stopped).
  bool Collect(const std::string& folder) {
    // The stop callback is asked every 256th folder only, and visits are counted only when there
    // is a callback.
    if (_stop && ++_visits % 256 == 0 && _stop()) return false;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return true;  // a folder that cannot be opened is passed over
    std::vector<std::string> folders, files;
    while (struct dirent* entry = readdir(dir)) {
      // Every name starting with a dot is skipped.
      if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
      bool isFolder = entry->d_type == DT_DIR;
      // Some file systems leave the type unknown; the stat does not follow links, so a link never
      // counts as a folder here.
      if (entry->d_type == DT_UNKNOWN) {
        struct stat st;
        isFolder = fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      } else if (entry->d_type == DT_LNK) {
        // A link to a folder is not entered; a link to anything else is a file.
        struct stat st;
        // This stat follows the link: a link to a folder is dropped, and a broken link fails the
        // stat and stays a file.
        if (fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) continue;
      }
      (isFolder ? folders : files).push_back(entry->d_name);
    }
    closedir(dir);
    // Names are ordered ignoring case, and byte order breaks ties so that "a" and "A" keep a fixed
    // order.
    auto byName = [](const std::string& a, const std::string& b) {
      int c = strcasecmp(a.c_str(), b.c_str());
      return c != 0 ? c < 0 : a < b;
    };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    std::string prefix = folder.back() == '/' ? folder : folder + "/";
    // Subfolders are walked first, so a folder's own files follow all the files below it.
    for (const auto& sub : folders)
      if (!Collect(prefix + sub)) return false;
    for (const auto& file : files) {
      if (!MatchesWildcard(_pattern, file)) continue;
      // The list holds at most kMaxListingEntries, and one more match ends the whole walk.
      if (_entries->size() >= kMaxListingEntries) {
        _tooMany = true;
        return false;
      }
      _entries->push_back(prefix + file);
    }
    return true;
  }

  bool TooMany() const { return _tooMany; }

 private:
  std::string_view _pattern;
  const std::function<bool()>& _stop;
  std::vector<std::string>* _entries;
  size_t _visits = 0;
  bool _tooMany = false;
};

// "%04hu-%02hu-%02hu %02hu:%02hu:%02hu.%03hu", local time, the month from 0.
std::string TimeText(const struct statx_timestamp& t) {
  time_t seconds = static_cast<time_t>(t.tv_sec);
  struct tm local;
  // A time that cannot be converted gives empty text.
  if (!localtime_r(&seconds, &local)) return {};
  char text[40];
  // tv_nsec / 1000000 gives the milliseconds, 0 to 999.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03u", local.tm_year + 1900, local.tm_mon,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, t.tv_nsec / 1000000);
  return text;
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  // An empty pattern, "*" and "*.*" match every name without decoding.
  if (pattern.empty() || pattern == "*" || pattern == "*.*") return true;
  std::u32string wild = Characters(pattern), characters = Characters(name);
  if (Match(wild, characters)) return true;
  // A trailing dot stands for "no extension": "*." matches "README", "a." matches "a".
  return pattern.back() == '.' && name.find('.') == std::string_view::npos &&
         Match(std::u32string_view(wild).substr(0, wild.size() - 1), characters);
}

std::unique_ptr<DirListing> OpenDirListing(const std::string& path, std::string_view pattern,
                                           const std::function<bool()>& stop) {
  struct stat st;
  // stat follows links, so a link to a folder is accepted as the top folder.
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  auto listing = std::make_unique<DirListing>();
  listing->_dir = path;
  Walker walker(pattern, stop, &listing->_entries);
  // A walk ended by the limit or by stop gives no listing at all, and only the limit is logged.
  if (!walker.Collect(path)) {
    if (walker.TooMany())
      VNT_LOG_ERROR("\tmore than %zu files below '%s': not listed", kMaxListingEntries, path.c_str());
    return nullptr;
  }
  return listing;
}

void FillDirEntry(const std::string& path, DirEntryInfo* entry) {
  // The type the caller set: an entry passed in as a folder reports the size sentinel even if stat
  // finds a file.
  bool folder = entry->fileType == kEntryFolder;
  entry->fileType = kEntryFile;
  struct statx st;
  bool known = statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) == 0;
  if (known && S_ISDIR(st.stx_mode)) entry->fileType = kEntryFolder;
  if (known) {
    // Birth time when the file system reports it, else the modification time.
    entry->createTime = TimeText(st.stx_mask & STATX_BTIME ? st.stx_btime : st.stx_mtime);
    entry->lastAccTime = TimeText(st.stx_atime);
    entry->lastModTime = TimeText(st.stx_mtime);
  }
  if (!known || folder || entry->fileType == kEntryFolder) {
    entry->fileSizeHigh = 0;
    // Folders, and entries whose stat failed, get size high 0 and low 0xFFFFFFFF.
    entry->fileSizeLow = 0xFFFFFFFFu;
  } else {
    // The 64-bit size is split into its high and low 32 bits.
    entry->fileSizeHigh = static_cast<uint32_t>(st.stx_size >> 32);
    entry->fileSizeLow = static_cast<uint32_t>(st.stx_size);
  }
}

int NextDirEntry(DirListing* listing, uint16_t /*nameLen*/, DirEntryInfo* entry) {
  uint32_t position = listing->_position++;
  if (position == 0) {
    entry->fileName = ".";
    entry->fileType = kEntryFolder;
    FillDirEntry(listing->_dir, entry);
    return 1;
  }
  if (position == 1) {
    entry->fileName = "..";
    entry->fileType = kEntryFolder;
    // The text before the last separator: the folder above, or the folder
    // itself when its path ends in a separator; "/" above a top folder.
    size_t slash = listing->_dir.find_last_of('/');
    // Example: "/home/a" gives "/home", "/home/a/" gives "/home/a", "/a" gives "/", and a name
    // with no slash gives empty text.
    std::string above = slash == std::string::npos ? std::string() : listing->_dir.substr(0, slash);
    FillDirEntry(above.empty() && slash == 0 ? "/" : above, entry);
    // FillDirEntry sets the type to file when the stat fails, for example on an empty path, so the
    // folder type is set again.
    entry->fileType = kEntryFolder;
    return 1;
  }
  // Past the last path it answers 0, and _position keeps growing with each further call.
  if (position - 2 >= listing->_entries.size()) return 0;
  const std::string& path = listing->_entries[position - 2];
  // Every collected path holds a '/', and the name is the text after the last one.
  entry->fileName = path.substr(path.find_last_of('/') + 1);
  FillDirEntry(path, entry);
  return 1;
}

void CloseDirListing(DirListing* listing) {
  if (!listing) return;
  listing->_entries.clear();
  delete listing;
}
