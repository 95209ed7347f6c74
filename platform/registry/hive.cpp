/*
 * Keeps a registry hive in an SQLite database file, with keys in a `keys` table linked by parent
 * id and values in a `vals` table matched by key id and folded name. Each public Hive method takes
 * the hive mutex, then gets the connection from Connection, which opens the file lazily (creating
 * it only for writes) and refuses writes on a read-only hive. Methods then run cached prepared
 * statements through Statement, and wrap multi-step changes in Transaction. While no file exists,
 * reads see only the root keys: the connection stays null and lookups below a root report not
 * found. StatusFromSqlite maps SQLite result codes to Windows status codes.
 */
#include "platform/registry/hive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/registry/schema.h"
#include "platform/registry/sqlitelibrary.h"
#include "platform/winerror.h"

namespace win::reg {

namespace {

// Several processes of the program share a hive; a writer holds the lock
// for milliseconds, so a generous wait never shows in normal use.
constexpr int kBusyTimeoutMs = 10000;

// For a bare file name this yields an empty string, which ExistingAncestor turns into ".".
std::string ParentFolder(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

// The nearest folder at or above `folder` that exists.
std::string ExistingAncestor(std::string folder) {
  std::error_code ec;
  // A relative "a/b" where neither exists goes "a/b", "a", "" and ends as ".".
  while (!folder.empty() && !std::filesystem::exists(folder, ec)) {
    std::string up = std::filesystem::path(folder).parent_path().string();
    // At a filesystem root the parent is the folder itself, so the walk stops there instead of
    // looping forever.
    if (up == folder) break;
    folder = up;
  }
  return folder.empty() ? "." : folder;
}

}  // namespace

// Only the low byte is switched on, so extended codes land in their primary case; the foreign-key
// test compares the full code, so callers must pass sqlite3_extended_errcode for ERROR_KEY_DELETED
// to come out.
LSTATUS StatusFromSqlite(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return ERROR_SUCCESS;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return ERROR_ACCESS_DENIED;
    case SQLITE_FULL: return ERROR_DISK_FULL;
    case SQLITE_NOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return ERROR_REGISTRY_CORRUPT;
    case SQLITE_CONSTRAINT:
      // The only foreign keys lead to the key being written: it is gone.
      return (rc == SQLITE_CONSTRAINT_FOREIGNKEY) ? ERROR_KEY_DELETED : ERROR_REGISTRY_IO_FAILED;
    default: return ERROR_REGISTRY_IO_FAILED;
  }
}

// A cached prepared statement, reset and unbound when the scope ends.
class Hive::Statement {
 public:
  // The statement comes from the hive's cache and may be null if preparing failed, in which case
  // Step reports SQLITE_ERROR; the destructor resets rather than finalizes because the cache owns
  // the statement.
  Statement(Hive& hive, sqlite3* db, const char* sql) : _stmt(hive.Prepare(db, sql)) {}
  ~Statement() {
    if (_stmt) {
      sqlite3_reset(_stmt);
      sqlite3_clear_bindings(_stmt);
    }
  }
  bool Ok() const { return _stmt != nullptr; }
  Statement& Bind(int i, int64_t v) {
    sqlite3_bind_int64(_stmt, i, v);
    return *this;
  }
  Statement& Bind(int i, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the viewed text need not outlive the call.
    sqlite3_bind_text(_stmt, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& BindBlob(int i, std::string_view bytes) {
    sqlite3_bind_blob(_stmt, i, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
  }
  int Step() { return _stmt ? sqlite3_step(_stmt) : SQLITE_ERROR; }
  int64_t Int(int col) const { return sqlite3_column_int64(_stmt, col); }
  std::string Text(int col) const {
    // Reading the column as a blob returns the stored bytes unchanged, embedded zeros included; a
    // NULL or zero-length column gives an empty string.
    const void* p = sqlite3_column_blob(_stmt, col);
    int n = sqlite3_column_bytes(_stmt, col);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }

 private:
  sqlite3_stmt* _stmt;
};

// BEGIN IMMEDIATE .. COMMIT; rolls back unless committed.
class Hive::Transaction {
 public:
  // IMMEDIATE takes the write lock at BEGIN, so a second writer waits out the busy timeout there
  // instead of failing later when upgrading a read lock.
  explicit Transaction(sqlite3* db) : _db(db) {
    _rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  }
  ~Transaction() {
    // The early returns in Create and DeleteKey depend on this rollback to undo their partial
    // work.
    if (_rc == SQLITE_OK && !_done) sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  int Begun() const { return _rc; }
  int Commit() {
    // Marked done before COMMIT so the destructor never rolls back a second time; a failed COMMIT
    // is rolled back here instead.
    _done = true;
    int rc = sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
  }

 private:
  sqlite3* _db;
  int _rc;
  bool _done = false;
};

Hive::Hive(std::string path, std::span<const std::string_view> roots, bool privateFolder)
    : _path(std::move(path)), _privateFolder(privateFolder) {
  // The root names are copied into owned strings so the caller's views need not outlive the hive.
  for (auto r : roots) _roots.emplace_back(r);
}

Hive::~Hive() {
  // Locking first makes destruction wait for any operation still running on another thread.
  std::lock_guard<std::mutex> guard(_lock);
  CloseLocked();
}

void Hive::CloseLocked() {
  // Cached statements belong to the connection, so they are finalized and the cache emptied before
  // the connection closes; a later Prepare then starts fresh against the new connection.
  for (auto& entry : _statements) sqlite3_finalize(entry.second);
  _statements.clear();
  if (_db) sqlite3_close_v2(_db);
  _db = nullptr;
}

// On a cache hit the statement is returned whatever `db` is passed; a failed prepare caches
// nothing, so the next call tries again.
sqlite3_stmt* Hive::Prepare(sqlite3* db, const char* sql) {
  auto it = _statements.find(sql);
  if (it != _statements.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) return nullptr;
  _statements.emplace(sql, stmt);
  return stmt;
}

// Answers without opening the file: an open hive reports its mode, an existing file needs both it
// and its folder writable, and a missing file needs the nearest existing ancestor writable, since
// OpenFile would create folders from there.
bool Hive::Writable() {
  std::lock_guard<std::mutex> guard(_lock);
  if (_db) return !_readOnly;
  std::string folder = ParentFolder(_path);
  if (access(_path.c_str(), F_OK) == 0) return access(_path.c_str(), W_OK) == 0 && access(folder.c_str(), W_OK) == 0;
  return access(ExistingAncestor(folder).c_str(), W_OK) == 0;
}

// Called with the mutex held, from Connection.
LSTATUS Hive::OpenFile(bool create) {
  std::string folder = ParentFolder(_path);
  bool exists = access(_path.c_str(), F_OK) == 0;
  // A missing file on a read leaves the connection null with success, which the read paths treat
  // as a hive holding only its roots.
  if (!exists && !create) return ERROR_SUCCESS;
  if (!exists && access(folder.c_str(), F_OK) != 0) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // Permission-type errors become ERROR_ACCESS_DENIED; other errno values go through
    // ErrnoToWinError.
    if (ec) return ec.value() == EACCES || ec.value() == EPERM || ec.value() == EROFS ? ERROR_ACCESS_DENIED
                                                                                      : ErrnoToWinError(ec.value());
    if (_privateFolder) chmod(folder.c_str(), 0700);  // only a folder made here
  }
  // WAL needs the folder writable (for the -wal and -shm files) as well.
  bool writable = exists ? access(_path.c_str(), W_OK) == 0 && access(folder.c_str(), W_OK) == 0
                         : access(folder.c_str(), W_OK) == 0;
  if (!exists && !writable) return ERROR_ACCESS_DENIED;
  if (!SqliteLibrary()) return ERROR_REGISTRY_IO_FAILED;
  // NOMUTEX suits this code because the hive mutex already serializes all use of the connection.
  int flags = SQLITE_OPEN_NOMUTEX | (writable ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(_path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even when it fails, so that handle is closed.
    sqlite3_close_v2(db);
    return StatusFromSqlite(rc);
  }
  // The user's hive is the user's alone; the -wal and -shm files take the
  // database file's mode.
  if (_privateFolder && !exists) chmod(_path.c_str(), 0600);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // Foreign keys are off by default on each SQLite connection; the ERROR_KEY_DELETED mapping for
  // writes under a vanished key relies on this.
  sqlite3_exec(db, "PRAGMA foreign_keys=ON", nullptr, nullptr, nullptr);
  _db = db;
  // Set before InitSchema, which may still force read-only when it finds a newer schema version.
  _readOnly = !writable;
  if (writable) {
    // WAL lets readers in other processes go on while one writes; NORMAL
    // sync keeps every committed write when a process dies (only a power
    // loss may drop the newest commits).
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    // A failed schema setup closes the connection so the next call retries the open.
    LSTATUS status = InitSchema();
    if (status != ERROR_SUCCESS) {
      CloseLocked();
      return status;
    }
  } else {
    // A read-only WAL database needs its -shm file; without one, read the
    // file as it stands.
    bool readable;
    {
      // Scoped so the Statement resets its handle before CloseLocked finalizes it.
      Statement probe(*this, db, "SELECT count(*) FROM sqlite_master");
      readable = probe.Step() == SQLITE_ROW;
    }
    if (!readable) {
      CloseLocked();
      // immutable=1 has SQLite read the file with no locking and no -shm file.
      std::string uri = "file:" + _path + "?immutable=1";
      rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
      if (rc != SQLITE_OK) {
        sqlite3_close_v2(db);
        return StatusFromSqlite(rc);
      }
      _db = db;
      _readOnly = true;
    }
  }
  return ERROR_SUCCESS;
}

// Runs inside a write transaction so two processes opening a new file cannot both build the
// schema; version 0 means an empty file.
LSTATUS Hive::InitSchema() {
  Transaction txn(_db);
  if (txn.Begun() != SQLITE_OK) return StatusFromSqlite(txn.Begun());
  int version = 0;
  {
    Statement st(*this, _db, "PRAGMA user_version");
    if (st.Step() == SQLITE_ROW) version = static_cast<int>(st.Int(0));
  }
  // Returning here lets the Transaction destructor roll back the empty transaction.
  if (version == kSchemaVersion) return ERROR_SUCCESS;
  if (version > kSchemaVersion) {
    // Written by a newer program: read it, never write it.
    _readOnly = true;
    return ERROR_SUCCESS;
  }
  int rc = sqlite3_exec(_db, kSchemaSql, nullptr, nullptr, nullptr);
  // Roots get ids 1, 2, 3 and so on in the given order, with name and fold both set to the root
  // string as given.
  for (size_t i = 0; rc == SQLITE_OK && i < _roots.size(); ++i) {
    Statement ins(*this, _db, "INSERT INTO keys(id, parent, name, fold) VALUES(?1, NULL, ?2, ?2)");
    ins.Bind(1, static_cast<int64_t>(i + 1)).Bind(2, _roots[i]);
    rc = ins.Step() == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
  }
  if (rc == SQLITE_OK) {
    // The version is written inside the same transaction, so a crash leaves either no schema or a
    // complete, stamped one.
    std::string pragma = "PRAGMA user_version=" + std::to_string(kSchemaVersion);
    rc = sqlite3_exec(_db, pragma.c_str(), nullptr, nullptr, nullptr);
  }
  if (rc == SQLITE_OK) rc = txn.Commit();
  // Statements prepared against the old schema are stale now.
  for (auto& entry : _statements) sqlite3_finalize(entry.second);
  _statements.clear();
  return StatusFromSqlite(rc);
}

// Called with the mutex held. A read on a missing file returns null with ERROR_SUCCESS, so read
// callers test the status and write callers test the pointer.
sqlite3* Hive::Connection(bool forWrite, LSTATUS* status) {
  *status = ERROR_SUCCESS;
  if (!_db) {
    *status = OpenFile(forWrite);
    if (*status != ERROR_SUCCESS) return nullptr;
  }
  // The `_db` test covers a read that left the connection null.
  if (_db && forWrite && _readOnly) {
    *status = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  return _db;
}

LSTATUS Hive::KeyExists(sqlite3* db, int64_t id) {
  // With no database, only ids that IsRoot accepts exist.
  if (!db) return IsRoot(id) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
  Statement st(*this, db, "SELECT 1 FROM keys WHERE id=?1");
  int rc = st.Bind(1, id).Step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
  return StatusFromSqlite(rc);
}

// An empty path yields `from` itself once it is known to exist; `id` is written only on success.
LSTATUS Hive::Find(int64_t from, std::span<const std::string> path, int64_t* id) {
  std::lock_guard<std::mutex> guard(_lock);
  LSTATUS status;
  sqlite3* db = Connection(false, &status);
  if (status != ERROR_SUCCESS) return status;
  if ((status = KeyExists(db, from)) != ERROR_SUCCESS) return status;
  int64_t current = from;
  for (const auto& part : path) {
    // No database means nothing lies below a root.
    if (!db) return ERROR_FILE_NOT_FOUND;
    Statement st(*this, db, "SELECT id FROM keys WHERE parent=?1 AND fold=?2");
    int rc = st.Bind(1, current).Bind(2, FoldName(part)).Step();
    if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
    if (rc != SQLITE_ROW) return StatusFromSqlite(rc);
    current = st.Int(0);
  }
  *id = current;
  return ERROR_SUCCESS;
}

// Walks the path reusing keys that exist and inserting missing ones, all in one transaction so a
// failure leaves no partial chain; only the last key gets `keyClass`. For a path with three parts
// where only the first exists, two keys are inserted and `created` ends true; when all exist it
// stays false.
LSTATUS Hive::Create(int64_t from, std::span<const std::string> path, std::string_view keyClass, int64_t* id,
                     bool* created) {
  std::lock_guard<std::mutex> guard(_lock);
  LSTATUS status;
  sqlite3* db = Connection(true, &status);
  if (!db) return status;
  Transaction txn(db);
  if (txn.Begun() != SQLITE_OK) return StatusFromSqlite(txn.Begun());
  if ((status = KeyExists(db, from)) != ERROR_SUCCESS) return status;
  int64_t current = from;
  *created = false;
  for (size_t i = 0; i < path.size(); ++i) {
    std::string fold = FoldName(path[i]);
    Statement find(*this, db, "SELECT id FROM keys WHERE parent=?1 AND fold=?2");
    int rc = find.Bind(1, current).Bind(2, fold).Step();
    if (rc == SQLITE_ROW) {
      current = find.Int(0);
      continue;
    }
    if (rc != SQLITE_DONE) return StatusFromSqlite(rc);
    Statement ins(*this, db, "INSERT INTO keys(parent, name, fold, class) VALUES(?1, ?2, ?3, ?4)");
    ins.Bind(1, current).Bind(2, path[i]).Bind(3, fold).Bind(4, i + 1 == path.size() ? keyClass : "");
    rc = ins.Step();
    // The extended code lets a foreign-key failure on the parent map to ERROR_KEY_DELETED.
    if (rc != SQLITE_DONE) return StatusFromSqlite(sqlite3_extended_errcode(db));
    current = sqlite3_last_insert_rowid(db);
    *created = i + 1 == path.size();
  }
  int rc = txn.Commit();
  if (rc != SQLITE_OK) return StatusFromSqlite(rc);
  *id = current;
  return ERROR_SUCCESS;
}

LSTATUS Hive::DeleteKey(int64_t id) {
  std::lock_guard<std::mutex> guard(_lock);
  // Root keys cannot be deleted.
  if (IsRoot(id)) return ERROR_ACCESS_DENIED;
  LSTATUS status;
  sqlite3* db = Connection(true, &status);
  if (!db) return status;
  Transaction txn(db);
  if (txn.Begun() != SQLITE_OK) return StatusFromSqlite(txn.Begun());
  if ((status = KeyExists(db, id)) != ERROR_SUCCESS) return status;
  {
    // Checking for sub-keys inside the transaction keeps another process from adding a child
    // between the check and the delete.
    Statement children(*this, db, "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1");
    int rc = children.Bind(1, id).Step();
    if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
    if (rc != SQLITE_DONE) return StatusFromSqlite(rc);
  }
  Statement del(*this, db, "DELETE FROM keys WHERE id=?1");
  int rc = del.Bind(1, id).Step();
  if (rc != SQLITE_DONE) return StatusFromSqlite(sqlite3_extended_errcode(db));
  return StatusFromSqlite(txn.Commit());
}

// The index-th row of `sql` (which binds the key as ?1 and the offset as ?2),
// handed to `read`; 259 past the last.
template <typename Read>
LSTATUS Hive::EnumRow(int64_t id, DWORD index, const char* sql, Read read) {
  std::lock_guard<std::mutex> guard(_lock);
  LSTATUS status;
  sqlite3* db = Connection(false, &status);
  if (status != ERROR_SUCCESS) return status;
  // KeyExists runs before the null test, so on a missing file a root enumerates as empty while any
  // other id reports ERROR_KEY_DELETED.
  if ((status = KeyExists(db, id)) != ERROR_SUCCESS) return status;
  if (!db) return ERROR_NO_MORE_ITEMS;
  Statement st(*this, db, sql);
  int rc = st.Bind(1, id).Bind(2, static_cast<int64_t>(index)).Step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return StatusFromSqlite(rc);
  read(st);
  return ERROR_SUCCESS;
}

LSTATUS Hive::EnumKey(int64_t id, DWORD index, std::string* name) {
  // Sub-keys come back ordered by folded name, not by creation, so a key added between calls can
  // shift later indexes.
  return EnumRow(id, index, "SELECT name FROM keys WHERE parent=?1 ORDER BY fold LIMIT 1 OFFSET ?2",
                 [&](const Statement& st) { *name = st.Text(0); });
}

LSTATUS Hive::GetValue(int64_t id, std::string_view name, StoredValue* value) {
  std::lock_guard<std::mutex> guard(_lock);
  LSTATUS status;
  sqlite3* db = Connection(false, &status);
  if (status != ERROR_SUCCESS) return status;
  // With no database file, a root has no values and any other key counts as deleted.
  if (!db) return KeyExists(db, id) == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  Statement st(*this, db, "SELECT type, wide, data FROM vals WHERE key=?1 AND fold=?2");
  int rc = st.Bind(1, id).Bind(2, FoldName(name)).Step();
  if (rc == SQLITE_ROW) {
    value->type = static_cast<DWORD>(st.Int(0));
    value->wide = st.Int(1) != 0;
    value->data = st.Text(2);
    return ERROR_SUCCESS;
  }
  if (rc != SQLITE_DONE) return StatusFromSqlite(rc);
  // The key is checked only on a miss, to tell a missing value from a vanished key.
  status = KeyExists(db, id);
  return status == ERROR_SUCCESS ? static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND) : status;
}

// No KeyExists check here: a vanished key fails the foreign key, which maps to ERROR_KEY_DELETED.
LSTATUS Hive::SetValue(int64_t id, std::string_view name, const StoredValue& value) {
  std::lock_guard<std::mutex> guard(_lock);
  LSTATUS status;
  sqlite3* db = Connection(true, &status);
  if (!db) return status;
  // One statement, so the place in the order is taken atomically; a rewrite
  // keeps the value's place and the case of its first name.
  Statement st(*this, db,
               "INSERT INTO vals(key, name, fold, ord, type, wide, data) "
               "VALUES(?1, ?2, ?3, (SELECT coalesce(max(ord), 0) + 1 FROM vals WHERE key=?1), ?4, ?5, ?6) "
               "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, wide=excluded.wide, data=excluded.data");
  // A new value takes ord one past the key's highest, for example 5 when ords 1, 2 and 4 are
  // present; on conflict only type, wide and data change.
  st.Bind(1, id).Bind(2, name).Bind(3, FoldName(name)).Bind(4, static_cast<int64_t>(value.type));
  st.Bind(5, value.wide ? 1 : 0).BindBlob(6, value.data);
  int rc = st.Step();
  if (rc != SQLITE_DONE) return StatusFromSqlite(sqlite3_extended_errcode(db));
  return ERROR_SUCCESS;
}

LSTATUS Hive::DeleteValue(int64_t id, std::string_view name) {
  std::lock_guard<std::mutex> guard(_lock);
  LSTATUS status;
  sqlite3* db = Connection(true, &status);
  if (!db) return status;
  Statement st(*this, db, "DELETE FROM vals WHERE key=?1 AND fold=?2");
  int rc = st.Bind(1, id).Bind(2, FoldName(name)).Step();
  if (rc != SQLITE_DONE) return StatusFromSqlite(sqlite3_extended_errcode(db));
  // A change count of zero means either no such value or no such key, which KeyExists then tells
  // apart.
  if (sqlite3_changes(db) > 0) return ERROR_SUCCESS;
  status = KeyExists(db, id);
  return status == ERROR_SUCCESS ? static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND) : status;
}

LSTATUS Hive::EnumValue(int64_t id, DWORD index, std::string* name, StoredValue* value) {
  // Values come back in the order they were first set; gaps left by deletions do not affect the
  // dense OFFSET indexes.
  return EnumRow(id, index, "SELECT name, type, wide, data FROM vals WHERE key=?1 ORDER BY ord LIMIT 1 OFFSET ?2",
                 [&](const Statement& st) {
                   *name = st.Text(0);
                   value->type = static_cast<DWORD>(st.Int(1));
                   value->wide = st.Int(2) != 0;
                   value->data = st.Text(3);
                 });
}

}  // namespace win::reg
