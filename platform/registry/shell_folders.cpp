// The user's shell folders, seeded from the host-path layer's folders so that
// readers of HKCU\...\Explorer\Shell Folders find the folders of this desktop
// and the path tokens of the client name the same folders.
#include <string>

#include "platform/codepage.h"
#include "platform/hostpath.h"
#include "platform/registry/core.h"
#include "platform/registry/registry.h"
#include "platform/winerror.h"

namespace win {

LSTATUS RegSeedShellFolders() {
  const std::pair<const char*, std::string> folders[] = {
      {"Desktop", ShellFolderPath(CSIDL_DESKTOPDIRECTORY)},
      {"Personal", ShellFolderPath(CSIDL_PERSONAL)},
      {"My Music", ShellFolderPath(CSIDL_MYMUSIC)},
      {"My Pictures", ShellFolderPath(CSIDL_MYPICTURES)},
      {"My Video", ShellFolderPath(CSIDL_MYVIDEO)},
      {"{374DE290-123F-4565-9164-39C4925E467B}", XdgUserFolder("DOWNLOAD")},  // Downloads
      {"Templates", ShellFolderPath(CSIDL_TEMPLATES)},
      {"AppData", ShellFolderPath(CSIDL_APPDATA)},
      {"Local AppData", ShellFolderPath(CSIDL_LOCAL_APPDATA)},
      {"Cache", ShellFolderPath(CSIDL_INTERNET_CACHE)},
      {"Fonts", ShellFolderPath(CSIDL_FONTS)},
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
