/*
 * Maps a Windows library name to a shared-library path, and names a check program in the same
 * folder. Each value comes from its override string when one is set, otherwise from the running
 * executable's directory via /proc/self/exe. One mutex guards both overrides and is released
 * before /proc is read.
 */
#include "runtime/library-path.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <mutex>

namespace {

struct LibraryName {
  std::string_view windowsName;
  std::string_view fileName;
};

// Lookups compare windowsName without regard to case; a name not listed here yields an empty path.
constexpr std::array<LibraryName, 2> kLibraries{{
    {"printwell.dll", "libprintwell.so"},
    {"imgdec32.dll", "libimgdec32.so"},
}};

std::mutex g_folderLock;
std::string g_folderOverride;
std::string g_checkOverride;

constexpr std::string_view kLibraryCheckName = "VntLibraryCheck";

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

std::string ProgramFolder() {
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  // A failed readlink, or a path that fills the whole 4096-byte buffer and so may be cut short,
  // falls back to ".".
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return ".";
  path.resize(static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  // For "/opt/app/prog" this gives "/opt/app"; for "/prog" it gives "/" rather than an empty
  // string.
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

}  // namespace

std::string rurRuntimeLibraryFolder() {
  {
    std::lock_guard<std::mutex> guard(g_folderLock);
    if (!g_folderOverride.empty()) return g_folderOverride;
  }
  return ProgramFolder();
}

void rurSetRuntimeLibraryFolder(std::string folder) {
  std::lock_guard<std::mutex> guard(g_folderLock);
  g_folderOverride = std::move(folder);
}

std::string rurLibraryCheckProgram() {
  {
    std::lock_guard<std::mutex> guard(g_folderLock);
    if (!g_checkOverride.empty()) return g_checkOverride;
  }
  return ProgramFolder() + "/" + std::string(kLibraryCheckName);
}

void rurSetLibraryCheckProgram(std::string path) {
  std::lock_guard<std::mutex> guard(g_folderLock);
  g_checkOverride = std::move(path);
}

std::string rurRuntimeLibraryPath(std::string_view windowsName) {
  for (const LibraryName& library : kLibraries) {
    if (!EqualNoCase(library.windowsName, windowsName)) continue;
    std::string folder = rurRuntimeLibraryFolder();
    // The separator is added only when missing, so "/opt/app/" and "/opt/app" both give
    // "/opt/app/libimgdec32.so" for "IMGDEC32.DLL".
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + std::string(library.fileName);
  }
  return {};
}
