// The spooler library loaded the way the program loads it: dlopen by path
// from the deliverables' folder, entry points bound by name, kept loaded.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "printwell/printwell.h"

class LoadedLibrary {
 public:
  LoadedLibrary() {
    const char* dir = getenv("VNT_OUTPUT_DIR");
    _path = std::string(dir ? dir : ".") + "/libprintwell.so";
    _handle = dlopen(_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  // Never unloaded, as in the program: the library keeps process-wide state.
  ~LoadedLibrary() = default;
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  bool loaded() const { return _handle != nullptr; }
  const std::string& path() const { return _path; }
  template <typename T>
  T Bind(const char* name) const {
    return reinterpret_cast<T>(_handle ? dlsym(_handle, name) : nullptr);
  }

 private:
  std::string _path;
  void* _handle = nullptr;
};
