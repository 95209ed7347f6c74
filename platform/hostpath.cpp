/*
 * Turns client Windows paths into host Linux paths and finds the user's shell folders from the
 * environment, the XDG user-dirs file and the settings store. ToHostPath does the lexical rewrite.
 * ExpandPathTokens runs ToHostPath first, then substitutes one folder token, anchors a relative
 * result and normalizes it. ShellFolderPath picks a source for each CSIDL, and PathTokenFolder
 * maps each token onto a CSIDL. Failures go through Failed, so the thread's last error matches the
 * returned code.
 */
#include "platform/hostpath.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "platform/settings.h"
#include "platform/winerror.h"

namespace win {

namespace {

// The program's name, which follows the common application-data folder.
constexpr std::string_view kApplicationName = "VntDesktop";
constexpr std::string_view kCommonBase = "/var/lib/vntdesktop";

// An environment folder; only an absolute value counts (the XDG rule).
std::string EnvFolder(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // An unset, empty or relative value (e.g. XDG_DATA_HOME=data) gives the fallback; only the first
  // character is checked.
  return v && *v == '/' ? std::string(v) : fallback;
}

// Strips every trailing '/' but never the last character, so "/a//" becomes "/a" and "///" becomes
// "/".
std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A HOME of "/home/u/" yields "/home/u"; an unset or relative HOME yields "/".
std::string Home() { return WithoutTrailingSeparators(EnvFolder("HOME", "/")); }

// A folder below the home folder ("/" as home gives no doubled separator).
std::string HomeSub(std::string_view sub) {
  std::string home = Home();
  // Example: home "/home/u" and ".config" give "/home/u/.config"; home "/" gives "/.config".
  return (home == "/" ? "" : home) + "/" + std::string(sub);
}

// A value of the machine's (or the user's) Shell Folders key, else fallback.
std::string RegistryFolder(std::string_view name, std::string_view fallback) {
  auto value = ReadSettingString(name, kShellFoldersKey);
  std::string host;
  // The stored value goes through ToHostPath, so "C:\Shared" becomes "/Shared"; a relative, UNC or
  // NUL-holding value falls back. ToHostPath never succeeds with an empty result, so host[0]
  // exists.
  if (value && ToHostPath(*value, &host) == ERROR_SUCCESS && host[0] == '/') return WithoutTrailingSeparators(host);
  return std::string(fallback);
}

// Sets the thread's last error and hands the same code back, so callers can write return
// Failed(...).
DWORD Failed(DWORD error) {
  SetLastError(error);
  return error;
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) return buffer.data();
    // getcwd reports a too-small buffer with ERANGE; the buffer then doubles from 4096 until it
    // fits. Any other failure answers "/".
    if (errno != ERANGE) return "/";
    buffer.resize(buffer.size() * 2);
  }
}

// Drops ".", "" and resolves ".." segments of an absolute path; keeps one
// trailing separator when the path had one.
std::string Normalize(std::string_view path) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  // The bound is inclusive, so the text after the last '/' is also a segment; for a trailing '/'
  // that segment is empty and is dropped. Example: "/a/./b/../c/" keeps a and c and gives "/a/c/".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (segment == "..") {
      // A ".." at the top has nothing to remove, so "/../x" becomes "/x".
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string result;
  for (auto segment : segments) {
    result += '/';
    result += segment;
  }
  // Every segment was dropped, as for "/" or "/a/../": the root, with no separator added after it.
  if (result.empty()) return "/";
  // Reads path.back(), so path must not be empty; ExpandPathTokens only passes absolute text.
  if (path.back() == '/') result += '/';
  return result;
}

}  // namespace

std::string XdgUserFolder(std::string_view name) {
  std::string home = Home();
  std::string key = "XDG_" + std::string(name) + "_DIR";
  // The file is read from $XDG_CONFIG_HOME, else ~/.config; a missing file yields no lines and
  // leaves the defaults below.
  std::ifstream in(EnvFolder("XDG_CONFIG_HOME", HomeSub(".config")) + "/user-dirs.dirs");
  std::string line;
  std::string found;
  // Lines such as XDG_DESKTOP_DIR="$HOME/Desktop"; the last one wins.
  while (std::getline(in, line)) {
    // Needs the exact key, then '=', then more than three characters, so XDG_MUSIC_DIR="" and
    // XDG_MUSIC_DIRX=... are both skipped.
    if (line.size() <= key.size() + 3 || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=') continue;
    std::string value = line.substr(key.size() + 1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    // "$HOME/Pictures" with home "/home/u" gives "/home/u/Pictures"; another non-absolute value is
    // ignored, and each later match overwrites found.
    if (value.rfind("$HOME", 0) == 0)
      found = (home == "/" ? "" : home) + value.substr(5);
    else if (!value.empty() && value[0] == '/')
      found = value;
  }
  if (!found.empty()) return WithoutTrailingSeparators(found);  // "/" stays "/"
  // With no usable entry, DESKTOP falls back to the home's "Desktop" folder and every other name
  // to the home folder itself.
  return name == "DESKTOP" ? HomeSub("Desktop") : home;
}

std::string ShellFolderPath(int csidl) {
  std::string data = EnvFolder("XDG_DATA_HOME", HomeSub(".local/share"));
  std::string folder;
  switch (csidl) {
    case CSIDL_PERSONAL: folder = XdgUserFolder("DOCUMENTS"); break;
    case CSIDL_MYMUSIC: folder = XdgUserFolder("MUSIC"); break;
    case CSIDL_MYVIDEO: folder = XdgUserFolder("VIDEOS"); break;
    case CSIDL_DESKTOPDIRECTORY: folder = XdgUserFolder("DESKTOP"); break;
    case CSIDL_FONTS: folder = WithoutTrailingSeparators(data) + "/fonts"; break;
    case CSIDL_TEMPLATES: folder = XdgUserFolder("TEMPLATES"); break;
    case CSIDL_APPDATA: folder = EnvFolder("XDG_CONFIG_HOME", HomeSub(".config")); break;
    case CSIDL_LOCAL_APPDATA: folder = data; break;
    case CSIDL_INTERNET_CACHE: folder = EnvFolder("XDG_CACHE_HOME", HomeSub(".cache")); break;
    case CSIDL_COMMON_APPDATA: folder = RegistryFolder("Common AppData", kCommonBase); break;
    case CSIDL_MYPICTURES: folder = XdgUserFolder("PICTURES"); break;
    case CSIDL_COMMON_DOCUMENTS:
      folder = RegistryFolder("Common Documents", std::string(kCommonBase) + "/Documents");
      break;
    default: return "";
  }
  // An environment value such as "/cfg/" comes back as "/cfg"; an unknown CSIDL already returned
  // "" above.
  return WithoutTrailingSeparators(folder);
}

std::string PathTokenFolder(std::string_view token) {
  if (token == "<APPDATA>") return ShellFolderPath(CSIDL_APPDATA);
  if (token == "<COMMON_APPDATA>") {
    std::string common = ShellFolderPath(CSIDL_COMMON_APPDATA);
    // Example: "/var/lib/vntdesktop" gives "/var/lib/vntdesktop/VntDesktop"; a common folder of
    // "/" gives "/VntDesktop" without a doubled separator.
    return (common == "/" ? "" : common) + "/" + std::string(kApplicationName);
  }
  if (token == "<COMMON_DOCUMENTS>") return ShellFolderPath(CSIDL_COMMON_DOCUMENTS);
  if (token == "<DESKTOP>") return ShellFolderPath(CSIDL_DESKTOPDIRECTORY);
  if (token == "<LOCAL_APPDATA>") return ShellFolderPath(CSIDL_LOCAL_APPDATA);
  if (token == "<MYDOCUMENTS>") return ShellFolderPath(CSIDL_PERSONAL);
  return "";
}

DWORD CheckClientName(std::string_view name) {
  // A NUL anywhere, even as the last character, fails.
  return name.find('\0') == std::string_view::npos ? ERROR_SUCCESS : Failed(ERROR_INVALID_NAME);
}

DWORD ToHostPath(std::string_view clientPath, std::string* hostPath) {
  if (DWORD error = CheckClientName(clientPath)) return error;
  if (clientPath.empty()) return Failed(ERROR_PATH_NOT_FOUND);
  std::string path(clientPath);
  for (char& c : path)
    if (c == '\\') c = '/';
  // Checked after the backslash rewrite, so "\\server\share" and "\\?\C:\x" both show up here as
  // "//".
  if (path.size() >= 2 && path[0] == '/' && path[1] == '/') return Failed(ERROR_PATH_NOT_FOUND);  // UNC
  // Example: "C:" becomes "/", "C:x" becomes "/x" and "c:\x" becomes "/x"; only a prefix at the
  // very start is rewritten.
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
    path.erase(0, 2);
    if (path.empty() || path[0] != '/') path.insert(0, 1, '/');
  }
  *hostPath = std::move(path);
  return ERROR_SUCCESS;
}

DWORD ExpandPathTokens(std::string_view clientPath, std::string_view currentDir, std::string* hostPath) {
  static constexpr std::array<std::string_view, 6> kTokens = {
      "<APPDATA>", "<COMMON_APPDATA>", "<COMMON_DOCUMENTS>", "<DESKTOP>", "<LOCAL_APPDATA>", "<MYDOCUMENTS>"};
  // Separators and drives first: a folder put in place of a token is a host
  // path already, and "/" as a folder must not turn "<TOKEN>\x" into UNC.
  std::string host;
  if (DWORD error = ToHostPath(clientPath, &host)) return error;
  for (std::string_view token : kTokens) {
    size_t at = host.find(token);
    if (at == std::string::npos) continue;
    std::string folder = PathTokenFolder(token);
    // A token whose folder is unknown fails rather than leave the token or an empty folder in the
    // path.
    if (folder.empty()) return Failed(ERROR_PATH_NOT_FOUND);
    // Searching again from past the inserted folder keeps a folder that contains the token's text
    // from being expanded again; the break leaves any other token literal.
    for (; at != std::string::npos; at = host.find(token, at + folder.size())) host.replace(at, token.size(), folder);
    break;
  }
  if (host[0] != '/') {
    std::string base;
    if (currentDir.empty()) {
      base = CurrentFolder();
    } else {
      if (DWORD error = ToHostPath(currentDir, &base)) return error;
      // A relative currentDir is itself anchored at the process's folder: currentDir "work", path
      // "a" and current folder "/home/u" give "/home/u/work/a".
      if (base[0] != '/') base = CurrentFolder() + "/" + base;
    }
    host = base + "/" + host;
  }
  *hostPath = Normalize(host);
  return ERROR_SUCCESS;
}

}  // namespace win
