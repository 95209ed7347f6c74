// Client paths to host paths, and the user's shell folders.
//
// The client writes Windows paths: drive letters, backslashes, the folder
// tokens "<APPDATA>" and the like. Every service that takes a path from the
// client turns it into a Linux path here, so all of them agree.
//
// Contract:
// - Texts are UTF-8 (a service converts the request's ANSI text first).
// - ToHostPath: every '\' becomes '/'; a drive prefix "X:" (any letter, with
//   or without a separator after it) becomes "/"; a UNC path ("\\server\...",
//   also "\\?\...") fails. Nothing else changes: a relative path stays
//   relative (the system then takes it against the process's current folder).
// - ExpandPathTokens: replaces the first token found (in the order APPDATA,
//   COMMON_APPDATA, COMMON_DOCUMENTS, DESKTOP, LOCAL_APPDATA, MYDOCUMENTS), all
//   its occurrences, by its folder; a second, different token stays literal.
//   Then ToHostPath, then a relative path is taken against currentDir (itself
//   a client path; the process's current folder when currentDir is empty).
//   The result is absolute and lexically clean: no "." segments, each ".."
//   removes the segment before it (never above "/"), no doubled separators;
//   a trailing separator of the path is kept (one), as Windows keeps it.
// - Both fail with ERROR_PATH_NOT_FOUND (3), leaving *hostPath untouched,
//   for an empty path, a UNC path, or a token whose folder is unknown, so a
//   failed expansion never stands for the current folder.
// - Both fail with ERROR_INVALID_NAME (123) for a path (or currentDir)
//   holding a NUL: the system would act on the name before it, and a ".."
//   hidden behind it would escape the clean-up. Every failure is also set as
//   the thread's last error.
// - ShellFolderPath: the folder is looked up at each call (environment,
//   user-dirs.dirs, registry), never cached; written without a trailing
//   separator; "" for a CSIDL it does not know.
// - All functions are thread-safe; none touches the process's current folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace win {

// Shell folder ids (the Windows CSIDL values) this layer knows.
enum : int {
  CSIDL_PERSONAL = 5,             // documents: XDG_DOCUMENTS_DIR, else $HOME
  CSIDL_MYMUSIC = 13,             // XDG_MUSIC_DIR, else $HOME
  CSIDL_MYVIDEO = 14,             // XDG_VIDEOS_DIR, else $HOME
  CSIDL_DESKTOPDIRECTORY = 16,    // XDG_DESKTOP_DIR, else $HOME/Desktop
  CSIDL_FONTS = 20,               // $XDG_DATA_HOME/fonts
  CSIDL_TEMPLATES = 21,           // XDG_TEMPLATES_DIR, else $HOME
  CSIDL_APPDATA = 26,             // $XDG_CONFIG_HOME, else $HOME/.config
  CSIDL_LOCAL_APPDATA = 28,       // $XDG_DATA_HOME, else $HOME/.local/share
  CSIDL_INTERNET_CACHE = 32,      // $XDG_CACHE_HOME, else $HOME/.cache
  CSIDL_COMMON_APPDATA = 35,      // HKLM Shell Folders "Common AppData", else /var/lib/vntdesktop
  CSIDL_MYPICTURES = 39,          // XDG_PICTURES_DIR, else $HOME
  CSIDL_COMMON_DOCUMENTS = 46,    // HKLM Shell Folders "Common Documents", else /var/lib/vntdesktop/Documents
};

// The registry key of the shell folders (HKCU seeded from ShellFolderPath;
// its HKLM twin may set the two common folders).
constexpr std::string_view kShellFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The folder of a CSIDL value (see the table above); "" when unknown.
std::string ShellFolderPath(int csidl);

// An XDG user folder by its user-dirs.dirs name without "XDG_" and "_DIR"
// ("DESKTOP", "DOCUMENTS", "DOWNLOAD", ...): the entry of
// $XDG_CONFIG_HOME/user-dirs.dirs, else the xdg-user-dirs default ($HOME/Desktop
// for DESKTOP, $HOME for the others).
std::string XdgUserFolder(std::string_view name);

// The folder a path token stands for ("<APPDATA>" ... "<MYDOCUMENTS>");
// "<COMMON_APPDATA>" is the common application-data folder followed by
// "/VntDesktop". "" for a text that is not a token or whose folder is unknown.
std::string PathTokenFolder(std::string_view token);

// A name from the client that is not a path (a file name, a prefix, a
// pattern): ERROR_INVALID_NAME, also set as the thread's last error, when it
// holds a NUL; else ERROR_SUCCESS.
DWORD CheckClientName(std::string_view name);

// See the contract above. ERROR_SUCCESS, ERROR_PATH_NOT_FOUND or
// ERROR_INVALID_NAME.
DWORD ToHostPath(std::string_view clientPath, std::string* hostPath);
DWORD ExpandPathTokens(std::string_view clientPath, std::string_view currentDir, std::string* hostPath);

}  // namespace win
