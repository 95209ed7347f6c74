/*
 * Instantiates the SqliteApi loader for libsqlite3.so.0 from the header's function list.
 */
#include "platform/registry/sqlitelibrary.h"

namespace win::reg {

VNT_LAZY_LOADER(SqliteApi, SqliteLibrary, "libsqlite3.so.0", VNT_SQLITE_FUNCTIONS)

}  // namespace win::reg
