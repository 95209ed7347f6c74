#include "platform/spooler/cupslibrary.h"

namespace win::spool {

const CupsApi* CupsLibrary() {
  static const CupsApi* const api = LoadLazyApi<CupsApi>("libcups.so.2", [](void* library, CupsApi& table) {
    bool bound = true;
    VNT_CUPS_FUNCTIONS(VNT_LAZY_BIND)
    return bound;
  });
  return api;
}

}  // namespace win::spool
