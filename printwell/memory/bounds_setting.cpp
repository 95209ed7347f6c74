#include "platform/registry/registry.h"
#include "printwell/memory/memory.h"

// The bounds-mark setting lives in the registry: the DWORD "Test Allocated
// Memory Bounds" under HKEY_CURRENT_USER\Software\Kestova, else (when that key
// cannot be opened) under HKEY_LOCAL_MACHINE. A missing key or value, or a
// value of another type, means no marks.
uint32_t M_read_bounds_setting() {
  win::HKEY key = 0;
  if (win::RegOpenKeyExA(win::HKEY_CURRENT_USER, "Software\\Kestova", 0, win::KEY_READ, &key) != win::ERROR_SUCCESS &&
      win::RegOpenKeyExA(win::HKEY_LOCAL_MACHINE, "Software\\Kestova", 0, win::KEY_READ, &key) != win::ERROR_SUCCESS)
    return 0;
  win::DWORD type = 0;
  win::DWORD value = 0;
  win::DWORD size = sizeof value;
  win::LSTATUS status = win::RegQueryValueExA(key, "Test Allocated Memory Bounds", nullptr, &type,
                                              reinterpret_cast<win::BYTE*>(&value), &size);
  win::RegCloseKey(key);
  return status == win::ERROR_SUCCESS && type == win::REG_DWORD && size == sizeof value ? value : 0;
}
