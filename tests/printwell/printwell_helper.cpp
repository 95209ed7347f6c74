// Test helper: runs one scenario of the spooler library in a fresh process,
// so that the settings it reads once (allocator modes, trace switch) come
// from this process's environment. Prints what the parent needs (addresses)
// on standard output; exits 0 when the scenario's own checks held.
//
//   default                 allocator without any setting
//   setting ROOT TYPE VALUE writes "Test Allocated Memory Bounds" (ROOT hkcu or
//                           hklm, TYPE dword or sz) under Software\Kestova
//   bounds                  a one-byte overrun past a block
//   desc                    allocations logged in description mode
//   trace LIB [SYMLINK]     spooler calls through the loaded library
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/registry/registry.h"
#include "printwell/memory/memory.h"
#include "printwell/printwell.h"

namespace {

int Fail(const char* what) {
  fprintf(stderr, "helper: %s\n", what);
  return 1;
}

bool AllZero(const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

int DefaultMode() {
  if (M_get_settings() != 0) return Fail("settings are not all off");
  auto* block = static_cast<char*>(M_alloc(10, M_CLASS_GENERAL, "probe.c", 1, "probe", nullptr));
  if (!block || !AllZero(block, 10)) return Fail("block not zeroed");
  if (M_header_size(block) != 8) return Fail("header is not 8 bytes");
  memcpy(block, "0123456789", 10);
  block = static_cast<char*>(M_realloc(block, 4000, "probe.c", 2, nullptr));
  if (!block || memcmp(block, "0123456789", 10) != 0) return Fail("realloc lost the content");
  if (!AllZero(block + 10, 3990)) return Fail("realloc did not zero the growth");
  char* copy = Astrdup("text", "probe.c", 3);
  if (!copy || strcmp(copy, "text") != 0) return Fail("Astrdup");
  M_free(copy, "probe.c", 4, nullptr);
  if (!M_free(block, "probe.c", 5, nullptr) || M_free(nullptr, "probe.c", 6, nullptr) != 0) return Fail("M_free");
  return 0;
}

int WriteSetting(const std::string& root, const std::string& type, const std::string& value) {
  win::HKEY key = 0;
  if (win::RegCreateKeyExA(root == "hklm" ? win::HKEY_LOCAL_MACHINE : win::HKEY_CURRENT_USER, "Software\\Kestova", 0,
                           nullptr, 0, win::KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
    return Fail("cannot create the key");
  win::LSTATUS status;
  if (type == "dword") {
    win::DWORD number = static_cast<win::DWORD>(std::stoul(value));
    status = win::RegSetValueExA(key, "Test Allocated Memory Bounds", 0, win::REG_DWORD,
                                 reinterpret_cast<const win::BYTE*>(&number), sizeof number);
  } else {
    status = win::RegSetValueExA(key, "Test Allocated Memory Bounds", 0, win::REG_SZ,
                                 reinterpret_cast<const win::BYTE*>(value.c_str()),
                                 static_cast<win::DWORD>(value.size() + 1));
  }
  win::RegCloseKey(key);
  return status == 0 ? 0 : Fail("cannot set the value");
}

int Bounds() {
  auto* block = static_cast<char*>(M_alloc(16, M_CLASS_GENERAL, "probe.c", 1, "probe", nullptr));
  if (!block) return Fail("alloc");
  printf("%p\n", static_cast<void*>(block));
  // One byte past the block: room exists only where back marks were placed.
  if (M_get_settings() & M_SET_BACK_MARKS) block[16] = 'X';
  void* next = M_alloc(8, M_CLASS_GENERAL, "probe.c", 2, "next", nullptr);
  M_free(next, "probe.c", 3, nullptr);
  M_free(block, "probe.c", 4, "free of %s", "probe");
  return 0;
}

int DescriptionLog() {
  void* first = M_alloc(10, M_CLASS_GENERAL, "probe.c", 12, "probe block", nullptr);
  void* second = M_alloc(4, M_CLASS_GENERAL, "probe.c", 13, "second", "Thing(%d)", 7);
  void* grown = M_realloc(first, 20, "probe.c", 14, nullptr);
  M_free(second, "probe.c", 15, nullptr);
  M_free(grown, "probe.c", 16, "Gone(%s)", "now");
  printf("%p\n%p\n%p\n", first, second, grown);
  return 0;
}

int Trace(const char* library, const char* symlinkTarget) {
  if (symlinkTarget) {
    std::string name = "printwell." + std::to_string(getpid()) + ".txt";
    if (symlink(symlinkTarget, name.c_str()) != 0) return Fail("symlink");
  }
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Fail(dlerror());
  auto spooler = reinterpret_cast<PwSpoolerFn>(dlsym(handle, "w_spooler"));
  if (!spooler) return Fail("w_spooler not found");
  char text[] = "Hello world";
  char preferred[16] = "P";  // the print-file name is written back here
  spooler(PW_SUPPORTED, 2, 3, nullptr);
  spooler(PW_WRITE_PRINTER, 0, 5, text);
  spooler(PW_PREFERRED_PRINTER_SET, 0, 0, preferred);
  spooler(PW_PREFERRED_PRINTER_CLR, 0, 0, nullptr);
  spooler(PW_FREE_PRINTER, 0, 0, nullptr);  // closes the file
  spooler(PW_SUPPORTED, 0, 0, nullptr);     // opens it again and appends
  printf("%d\n%p\n%p\n", static_cast<int>(getpid()), static_cast<void*>(text), static_cast<void*>(preferred));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario = argc > 1 ? argv[1] : "";
  if (scenario == "default") return DefaultMode();
  if (scenario == "setting" && argc > 4) return WriteSetting(argv[2], argv[3], argv[4]);
  if (scenario == "bounds") return Bounds();
  if (scenario == "desc") return DescriptionLog();
  if (scenario == "trace" && argc > 2) return Trace(argv[2], argc > 3 ? argv[3] : nullptr);
  return Fail("unknown scenario");
}
