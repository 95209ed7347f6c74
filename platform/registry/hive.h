// One hive: a SQLite database holding key trees, with the key and value
// operations of the registry in UTF-8 names. Internal to the registry.
//
// A hive file is opened when first needed and created by its first write; a
// hive without a file reads as roots without keys or values. All methods are
// thread-safe (one connection per hive and process, behind a mutex); other
// processes share the file through WAL mode and a busy timeout.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

struct sqlite3;
struct sqlite3_stmt;

namespace win::reg {

// A value as stored: the type, the bytes, and whether string data is UTF-16LE.
struct StoredValue {
  DWORD type = REG_NONE;
  std::string data;
  bool wide = false;
};

class Hive {
 public:
  // roots: the names of the root rows (ids 1, 2, ...) a new file gets.
  Hive(std::string path, std::span<const std::string_view> roots, bool privateFolder);
  ~Hive();
  Hive(const Hive&) = delete;
  Hive& operator=(const Hive&) = delete;

  const std::string& Path() const { return _path; }
  bool IsRoot(int64_t id) const { return id >= 1 && id <= static_cast<int64_t>(_roots.size()); }
  // True when writes can succeed (the file, or the folder that would hold it).
  bool Writable();

  // Each operation answers 1018 when `id` no longer names a key.
  LSTATUS Find(int64_t from, std::span<const std::string> path, int64_t* id);
  LSTATUS Create(int64_t from, std::span<const std::string> path, std::string_view keyClass, int64_t* id,
                 bool* created);
  // Deletes the key itself: 5 for a root or a key with sub-keys.
  LSTATUS DeleteKey(int64_t id);
  LSTATUS EnumKey(int64_t id, DWORD index, std::string* name);
  LSTATUS GetValue(int64_t id, std::string_view name, StoredValue* value);
  LSTATUS SetValue(int64_t id, std::string_view name, const StoredValue& value);
  LSTATUS DeleteValue(int64_t id, std::string_view name);
  LSTATUS EnumValue(int64_t id, DWORD index, std::string* name, StoredValue* value);

 private:
  class Statement;
  class Transaction;

  // The connection; nullptr with status 0 when the file does not exist and
  // the caller only reads.
  sqlite3* Connection(bool forWrite, LSTATUS* status);
  LSTATUS OpenFile(bool create);
  LSTATUS InitSchema();
  LSTATUS KeyExists(sqlite3* db, int64_t id);
  template <typename Read>
  LSTATUS EnumRow(int64_t id, DWORD index, const char* sql, Read read);
  sqlite3_stmt* Prepare(sqlite3* db, const char* sql);
  void CloseLocked();

  std::string _path;
  std::vector<std::string> _roots;
  bool _privateFolder;
  std::mutex _lock;
  sqlite3* _db = nullptr;
  bool _readOnly = false;
  std::map<const char*, sqlite3_stmt*> _statements;
};

// Upper-cased form of a UTF-8 name (the comparison key of names).
std::string FoldName(std::string_view name);
// Number of characters (code points) of a UTF-8 text.
size_t CountChars(std::string_view utf8);
// Maps a SQLite result code to a Windows status.
LSTATUS StatusFromSqlite(int rc);

}  // namespace win::reg
