// The user's shell folders, seeded from the XDG user folders so that readers
// of HKCU\...\Explorer\Shell Folders find the folders of this desktop.
//
// user-dirs.dirs ($XDG_CONFIG_HOME/user-dirs.dirs) holds lines such as
// XDG_DESKTOP_DIR="$HOME/Desktop"; a folder it does not name takes the
// xdg-user-dirs default ($HOME/Desktop for the desktop, $HOME for the rest).
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "platform/codepage.h"
#include "platform/registry/core.h"
#include "platform/registry/registry.h"
#include "platform/winerror.h"

namespace win {

namespace {

constexpr const char* kShellFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::string Env(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v == '/' ? std::string(v) : fallback;
}

// The XDG_*_DIR entries of user-dirs.dirs, with $HOME expanded.
std::map<std::string, std::string> ReadUserDirs(const std::string& file, const std::string& home) {
  std::map<std::string, std::string> dirs;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string name = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
    value = value.substr(1, value.size() - 2);
    if (value.rfind("$HOME", 0) == 0)
      value = home + value.substr(5);
    else if (value.empty() || value[0] != '/')
      continue;
    dirs[name] = value;
  }
  return dirs;
}

}  // namespace

LSTATUS RegSeedShellFolders() {
  std::string home = Env("HOME", "/");
  std::string config = Env("XDG_CONFIG_HOME", home + "/.config");
  std::string data = Env("XDG_DATA_HOME", home + "/.local/share");
  std::string cache = Env("XDG_CACHE_HOME", home + "/.cache");
  auto dirs = ReadUserDirs(config + "/user-dirs.dirs", home);
  auto user = [&](const char* name, const std::string& fallback) {
    auto it = dirs.find(name);
    return it == dirs.end() ? fallback : it->second;
  };
  const std::pair<const char*, std::string> folders[] = {
      {"Desktop", user("XDG_DESKTOP_DIR", home + "/Desktop")},
      {"Personal", user("XDG_DOCUMENTS_DIR", home)},
      {"My Music", user("XDG_MUSIC_DIR", home)},
      {"My Pictures", user("XDG_PICTURES_DIR", home)},
      {"My Video", user("XDG_VIDEOS_DIR", home)},
      {"{374DE290-123F-4565-9164-39C4925E467B}", user("XDG_DOWNLOAD_DIR", home)},  // Downloads
      {"Templates", user("XDG_TEMPLATES_DIR", home)},
      {"AppData", config},
      {"Local AppData", data},
      {"Cache", cache},
      {"Fonts", data + "/fonts"},
  };
  LSTATUS result = ERROR_SUCCESS;
  for (const auto& [name, path] : folders) {
    // Stored as UTF-16 text: the readers of every width get it converted.
    std::u16string wide = Utf8ToWide(path);
    wide.push_back(u'\0');
    reg::StoredValue value{REG_SZ, std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2), true};
    reg::StoredValue old;
    if (reg::ReadValue(HKEY_CURRENT_USER, kShellFoldersKey, name, &old) == ERROR_SUCCESS && old.type == value.type &&
        old.wide && old.data == value.data)
      continue;
    LSTATUS status = reg::WriteValue(HKEY_CURRENT_USER, kShellFoldersKey, name, value);
    if (status != ERROR_SUCCESS) result = status;
  }
  return result;
}

}  // namespace win
