#include "printwell/memory/memory.h"

// The bounds-mark setting lives in the registry: the DWORD "Test Allocated
// Memory Bounds" under HKEY_CURRENT_USER\Software\Kestova, else (when that key
// cannot be opened) under HKEY_LOCAL_MACHINE. A missing key or value, or a
// value of another type, means no marks.
uint32_t M_read_bounds_setting() {
  // The platform registry is not part of this build yet: no marks.
  return 0;
}
