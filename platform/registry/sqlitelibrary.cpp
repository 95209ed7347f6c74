#include "platform/registry/sqlitelibrary.h"

namespace win::reg {

const SqliteApi* SqliteLibrary() {
  static const SqliteApi* const api = LoadLazyApi<SqliteApi>("libsqlite3.so.0", [](void* library, SqliteApi& table) {
    bool bound = true;
    VNT_SQLITE_FUNCTIONS(VNT_LAZY_BIND)
    return bound;
  });
  return api;
}

}  // namespace win::reg
