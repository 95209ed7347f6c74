// Per-user folders that nobody else can enter.
#pragma once

#include <optional>
#include <string>

namespace ui {

// True when `path` is a real directory (not a symlink) owned by this user and
// closed to everyone else.
bool IsPrivateFolder(const std::string& path);

// Creates `path` with mode 0700 when missing; an existing one must be our own
// real directory, whose mode is then narrowed to 0700.
bool EnsurePrivateFolder(const std::string& path);

// "$TMPDIR/vntdesktop-<uid>" (TMPDIR defaults to /tmp), made private; the
// relaunch copies live here.
std::optional<std::string> PrivateBaseFolder();

// $XDG_RUNTIME_DIR when it is private, else PrivateBaseFolder().
std::optional<std::string> PrivateRuntimeFolder();

}  // namespace ui
