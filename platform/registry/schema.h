// The one place that states the layout of a hive database.
//
// keys: one row per key; the roots of a hive are the rows without a parent,
//   inserted first, so their ids are fixed (see kUserRoots / kMachineRoots).
//   `fold` is the upper-cased name: lookups and the enumeration order use it,
//   `name` keeps the case the key was created with. Ids are AUTOINCREMENT so
//   a deleted key's id is never given to a new key (a handle to a deleted key
//   must keep answering 1018, also when another process did the deleting).
// vals: the values of a key; `ord` is the creation order (a rewrite keeps
//   it), `wide` tells that string data is UTF-16LE (written by a W call)
//   rather than narrow bytes in the ANSI code page (written by an A call).
#pragma once

#include <array>
#include <string_view>

namespace win::reg {

constexpr int kSchemaVersion = 1;

constexpr const char* kSchemaSql = R"sql(
CREATE TABLE keys(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  parent INTEGER REFERENCES keys(id),
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  class TEXT NOT NULL DEFAULT '',
  UNIQUE(parent, fold));
CREATE TABLE vals(
  key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  fold TEXT NOT NULL,
  ord INTEGER NOT NULL,
  type INTEGER NOT NULL,
  wide INTEGER NOT NULL,
  data BLOB NOT NULL,
  PRIMARY KEY(key, fold)) WITHOUT ROWID;
CREATE INDEX vals_by_order ON vals(key, ord);
)sql";

// Root rows of each hive, in id order (ids 1, 2, ...).
constexpr std::array<std::string_view, 2> kUserRoots = {"HKEY_CURRENT_USER", "HKEY_USERS"};
constexpr std::array<std::string_view, 3> kMachineRoots = {"HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT",
                                                            "HKEY_CURRENT_CONFIG"};

}  // namespace win::reg
