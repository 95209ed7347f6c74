// The print-file dispatch table that a COBOL runtime copies to treat printing
// as writing to a print file. Its entries arrive with the print-file module;
// until then every slot is NULL.
#include <cstring>

#include "printwell/printwell.h"

namespace {

constexpr int kDispatchSlots = 56;
void* g_printFileDispatch[kDispatchSlots];

}  // namespace

int32_t GetDispatchTable(void* destination) {
  if (!destination) return 1;
  memcpy(destination, g_printFileDispatch, sizeof g_printFileDispatch);
  return 0;
}
