// libsqlite3, opened at the registry's first use of a hive: a process that
// never reads the registry (the spooler library in a print job's process)
// maps neither it nor its pages. The hive code calls SQLite by the library's
// own names; inside win::reg those names are the calls below, which go
// through the table (see platform/lazylib.h).
#pragma once

#include <sqlite3.h>

#include "platform/lazylib.h"

namespace win::reg {

#define VNT_SQLITE_FUNCTIONS(X)                                                                                   \
  X(sqlite3_bind_blob) X(sqlite3_bind_int64) X(sqlite3_bind_text) X(sqlite3_busy_timeout) X(sqlite3_changes)    \
  X(sqlite3_clear_bindings) X(sqlite3_close_v2) X(sqlite3_column_blob) X(sqlite3_column_bytes)                  \
  X(sqlite3_column_int64) X(sqlite3_exec) X(sqlite3_extended_errcode) X(sqlite3_finalize)                       \
  X(sqlite3_last_insert_rowid) X(sqlite3_open_v2) X(sqlite3_prepare_v3) X(sqlite3_reset) X(sqlite3_step)

// The table SqliteApi and its loader SqliteLibrary(), null when libsqlite3
// cannot be loaded (a hive then fails to open; every other call answers
// zero).
VNT_LAZY_LIBRARY(SqliteApi, SqliteLibrary, VNT_SQLITE_FUNCTIONS)

}  // namespace win::reg
