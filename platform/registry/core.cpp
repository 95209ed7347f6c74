#include "platform/registry/core.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/handletable.h"
#include "platform/registry/schema.h"
#include "platform/winerror.h"

namespace win::reg {

namespace {

constexpr REGSAM GENERIC_READ = 0x80000000u;
constexpr REGSAM GENERIC_WRITE = 0x40000000u;
constexpr REGSAM GENERIC_EXECUTE = 0x20000000u;
constexpr REGSAM GENERIC_ALL = 0x10000000u;
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
constexpr LSTATUS kErrorBadPathname = 161;
constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxValueNameChars = 16383;

// What an open handle refers to.
struct OpenedKey {
  std::shared_ptr<Hive> hive;
  int64_t id = 0;
  REGSAM access = 0;
};

struct Storage {
  std::mutex lock;
  std::shared_ptr<Hive> user;
  std::shared_ptr<Hive> machine;
};

Storage& TheStorage() {
  static Storage* storage = new Storage;  // lives until the process ends
  return *storage;
}

HandleTable<OpenedKey>& Handles() {
  static auto* table = new HandleTable<OpenedKey>();
  return *table;
}

std::shared_ptr<Hive> UserHive() {
  Storage& s = TheStorage();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.user) s.user = std::make_shared<Hive>(UserHivePath(), kUserRoots, true);
  return s.user;
}

std::shared_ptr<Hive> MachineHive() {
  Storage& s = TheStorage();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.machine) s.machine = std::make_shared<Hive>(MachineHivePath(), kMachineRoots, false);
  return s.machine;
}

bool IsPredefined(HKEY key) { return key >= 0x80000000u; }

// Looks a handle up: a predefined root or an id of the table.
LSTATUS Resolve(HKEY key, OpenedKey* out) {
  switch (key) {
    case HKEY_CURRENT_USER: *out = {UserHive(), 1, KEY_ALL_ACCESS}; return ERROR_SUCCESS;
    case HKEY_USERS: *out = {UserHive(), 2, KEY_ALL_ACCESS}; return ERROR_SUCCESS;
    case HKEY_LOCAL_MACHINE: *out = {MachineHive(), 1, KEY_ALL_ACCESS}; return ERROR_SUCCESS;
    case HKEY_CLASSES_ROOT: *out = {MachineHive(), 2, KEY_ALL_ACCESS}; return ERROR_SUCCESS;
    case HKEY_CURRENT_CONFIG: *out = {MachineHive(), 3, KEY_ALL_ACCESS}; return ERROR_SUCCESS;
    default: break;
  }
  if (key == 0 || IsPredefined(key)) return ERROR_INVALID_HANDLE;
  auto found = Handles().Find(key);
  if (!found) return ERROR_INVALID_HANDLE;
  *out = *found;
  return ERROR_SUCCESS;
}

LSTATUS ResolveWithRight(HKEY key, REGSAM right, OpenedKey* out) {
  LSTATUS status = Resolve(key, out);
  if (status == ERROR_SUCCESS && (out->access & right) != right) status = ERROR_ACCESS_DENIED;
  return status;
}

// Splits a backslash path into names. A trailing backslash is ignored; an
// empty name elsewhere is a bad path (161) when creating and a missing key
// (2) otherwise; names longer than Windows allows answer 87.
LSTATUS SplitPath(std::string_view path, bool creating, std::vector<std::string>* parts) {
  parts->clear();
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_SUCCESS;
  size_t start = 0;
  for (;;) {
    size_t end = path.find('\\', start);
    std::string_view name = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (name.empty()) return creating ? kErrorBadPathname : static_cast<LSTATUS>(ERROR_FILE_NOT_FOUND);
    if (CountChars(name) > kMaxKeyNameChars) return ERROR_INVALID_PARAMETER;
    parts->emplace_back(name);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// The rights a handle gets for the rights asked for.
REGSAM GrantedRights(REGSAM sam, bool writable) {
  if (sam & GENERIC_READ) sam |= KEY_READ;
  if (sam & GENERIC_WRITE) sam |= KEY_WRITE;
  if (sam & GENERIC_EXECUTE) sam |= KEY_EXECUTE;
  if (sam & GENERIC_ALL) sam |= KEY_ALL_ACCESS;
  if (sam & MAXIMUM_ALLOWED) sam |= writable ? KEY_ALL_ACCESS : KEY_READ;
  return sam & (KEY_ALL_ACCESS | WRITE_DAC | WRITE_OWNER);
}

LSTATUS AddHandle(const OpenedKey& opened, HKEY* result) {
  HKEY id = Handles().Add(std::make_shared<OpenedKey>(opened));
  if (id == 0) return ERROR_NOT_ENOUGH_MEMORY;
  *result = id;
  return ERROR_SUCCESS;
}

// A new handle on key `id` of the parent's hive with the rights asked for.
LSTATUS OpenFound(const OpenedKey& parent, int64_t id, REGSAM sam, HKEY* result) {
  bool writable = parent.hive->Writable();
  REGSAM asked = GrantedRights(sam & ~MAXIMUM_ALLOWED, writable);
  if ((asked & kWriteRights) && !writable) return ERROR_ACCESS_DENIED;
  return AddHandle({parent.hive, id, GrantedRights(sam, writable)}, result);
}

}  // namespace

LSTATUS OpenKey(HKEY parent, std::string_view path, REGSAM sam, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = 0;
  OpenedKey opened;
  LSTATUS status = Resolve(parent, &opened);
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::string> parts;
  if ((status = SplitPath(path, false, &parts)) != ERROR_SUCCESS) return status;
  if (parts.empty() && IsPredefined(parent)) {
    *result = parent;  // Windows hands a predefined root back unchanged
    return ERROR_SUCCESS;
  }
  int64_t id = 0;
  if ((status = opened.hive->Find(opened.id, parts, &id)) != ERROR_SUCCESS) return status;
  return OpenFound(opened, id, sam, result);
}

LSTATUS CreateKey(HKEY parent, std::string_view path, std::string_view keyClass, REGSAM sam, HKEY* result,
                  DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = 0;
  OpenedKey opened;
  LSTATUS status = Resolve(parent, &opened);
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::string> parts;
  if ((status = SplitPath(path, true, &parts)) != ERROR_SUCCESS) return status;
  if (parts.empty() && IsPredefined(parent)) {
    *result = parent;
    if (disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  }
  int64_t id = 0;
  bool created = false;
  status = opened.hive->Find(opened.id, parts, &id);
  if (status == ERROR_FILE_NOT_FOUND) {
    if (!(opened.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    status = opened.hive->Create(opened.id, parts, keyClass, &id, &created);
  }
  if (status != ERROR_SUCCESS) return status;
  if ((status = OpenFound(opened, id, sam, result)) != ERROR_SUCCESS) return status;
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LSTATUS CloseKey(HKEY key) {
  if (IsPredefined(key)) return key == HKEY_PERFORMANCE_DATA || key > HKEY_CURRENT_CONFIG ? ERROR_INVALID_HANDLE
                                                                                           : ERROR_SUCCESS;
  return Handles().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS DeleteKey(HKEY parent, std::string_view path) {
  OpenedKey opened;
  LSTATUS status = Resolve(parent, &opened);
  if (status != ERROR_SUCCESS) return status;
  std::vector<std::string> parts;
  if ((status = SplitPath(path, false, &parts)) != ERROR_SUCCESS) return status;
  if (parts.empty()) {
    // An empty path deletes the handle's own key, which needs DELETE on it.
    if (!(opened.access & DELETE)) return ERROR_ACCESS_DENIED;
    return opened.hive->DeleteKey(opened.id);
  }
  int64_t id = 0;
  if ((status = opened.hive->Find(opened.id, parts, &id)) != ERROR_SUCCESS) return status;
  return opened.hive->DeleteKey(id);
}

LSTATUS QueryValue(HKEY key, std::string_view name, StoredValue* value) {
  OpenedKey opened;
  LSTATUS status = ResolveWithRight(key, KEY_QUERY_VALUE, &opened);
  return status != ERROR_SUCCESS ? status : opened.hive->GetValue(opened.id, name, value);
}

LSTATUS SetValue(HKEY key, std::string_view name, const StoredValue& value) {
  OpenedKey opened;
  LSTATUS status = ResolveWithRight(key, KEY_SET_VALUE, &opened);
  if (status != ERROR_SUCCESS) return status;
  if (CountChars(name) > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
  return opened.hive->SetValue(opened.id, name, value);
}

LSTATUS DeleteValue(HKEY key, std::string_view name) {
  OpenedKey opened;
  LSTATUS status = ResolveWithRight(key, KEY_SET_VALUE, &opened);
  return status != ERROR_SUCCESS ? status : opened.hive->DeleteValue(opened.id, name);
}

LSTATUS EnumKey(HKEY key, DWORD index, std::string* name) {
  OpenedKey opened;
  LSTATUS status = ResolveWithRight(key, KEY_ENUMERATE_SUB_KEYS, &opened);
  return status != ERROR_SUCCESS ? status : opened.hive->EnumKey(opened.id, index, name);
}

LSTATUS EnumValue(HKEY key, DWORD index, std::string* name, StoredValue* value) {
  OpenedKey opened;
  LSTATUS status = ResolveWithRight(key, KEY_QUERY_VALUE, &opened);
  return status != ERROR_SUCCESS ? status : opened.hive->EnumValue(opened.id, index, name, value);
}

LSTATUS ReadValue(HKEY root, std::string_view path, std::string_view name, StoredValue* value) {
  HKEY key = 0;
  LSTATUS status = OpenKey(root, path, KEY_QUERY_VALUE, &key);
  if (status != ERROR_SUCCESS) return status;
  status = QueryValue(key, name, value);
  CloseKey(key);
  return status;
}

LSTATUS WriteValue(HKEY root, std::string_view path, std::string_view name, const StoredValue& value) {
  HKEY key = 0;
  LSTATUS status = CreateKey(root, path, "", KEY_SET_VALUE, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = SetValue(key, name, value);
  CloseKey(key);
  return status;
}

}  // namespace win::reg

namespace win {

void RegResetStorage() {
  auto& handles = reg::Handles();
  for (uint32_t id : handles.Ids()) handles.Remove(id);
  reg::Storage& s = reg::TheStorage();
  std::lock_guard<std::mutex> guard(s.lock);
  s.user.reset();
  s.machine.reset();
}

}  // namespace win
