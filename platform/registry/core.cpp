#include "platform/registry/core.h"

#include <memory>
#include <mutex>
#include <vector>

#include "platform/handletable.h"
#include "platform/registry/computedkeys.h"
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

// What an open handle refers to. Keys of the HKEY_LOCAL_MACHINE tree know
// their path, so the computed keys below it are found from any handle; a
// computed key (or one on the way down to them that the hive does not store)
// has no hive row, only the path.
struct OpenedKey {
  std::shared_ptr<Hive> hive;
  int64_t id = 0;
  REGSAM access = 0;
  bool underMachine = false;
  std::string path;  // below HKEY_LOCAL_MACHINE, when underMachine
  bool computed = false;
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
  auto root = [out](std::shared_ptr<Hive> hive, int64_t id, bool underMachine) {
    *out = OpenedKey{};
    out->hive = std::move(hive);
    out->id = id;
    out->access = KEY_ALL_ACCESS;
    out->underMachine = underMachine;
    return ERROR_SUCCESS;
  };
  switch (key) {
    case HKEY_CURRENT_USER: return root(UserHive(), 1, false);
    case HKEY_USERS: return root(UserHive(), 2, false);
    case HKEY_LOCAL_MACHINE: return root(MachineHive(), 1, true);
    case HKEY_CLASSES_ROOT: return root(MachineHive(), 2, false);
    case HKEY_CURRENT_CONFIG: return root(MachineHive(), 3, false);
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

// The path below HKEY_LOCAL_MACHINE of `parts` under `parent`, or "" when
// the parent is not in that tree.
std::string MachinePath(const OpenedKey& parent, const std::vector<std::string>& parts) {
  if (!parent.underMachine) return {};
  std::string path = parent.path;
  for (const std::string& part : parts) {
    if (!path.empty()) path += '\\';
    path += part;
  }
  return path;
}

// A new handle on key `id` of the parent's hive with the rights asked for.
LSTATUS OpenFound(const OpenedKey& parent, int64_t id, std::string path, REGSAM sam, HKEY* result) {
  bool writable = parent.hive->Writable();
  REGSAM asked = GrantedRights(sam & ~MAXIMUM_ALLOWED, writable);
  if ((asked & kWriteRights) && !writable) return ERROR_ACCESS_DENIED;
  return AddHandle({parent.hive, id, GrantedRights(sam, writable), parent.underMachine, std::move(path)}, result);
}

// A new handle on a computed key when it exists: read-only.
LSTATUS OpenComputed(std::string path, REGSAM sam, HKEY* result) {
  ComputedKey key;
  LSTATUS status = ReadComputedKey(path, &key);
  if (status != ERROR_SUCCESS) return status;
  if (GrantedRights(sam & ~MAXIMUM_ALLOWED, false) & kWriteRights) return ERROR_ACCESS_DENIED;
  OpenedKey opened;
  opened.access = GrantedRights(sam, false);
  opened.underMachine = opened.computed = true;
  opened.path = std::move(path);
  return AddHandle(opened, result);
}

// Reads the computed key a handle is open on. A key that went away since it
// was opened answers 1018, as a deleted stored key does.
LSTATUS ReadComputed(const OpenedKey& opened, ComputedKey* key) {
  LSTATUS status = ReadComputedKey(opened.path, key);
  return status == ERROR_FILE_NOT_FOUND ? static_cast<LSTATUS>(ERROR_KEY_DELETED) : status;
}

LSTATUS NameAt(std::vector<std::string> names, DWORD index, std::string* name) {
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  *name = std::move(names[index]);
  return ERROR_SUCCESS;
}

// Finds a stored key below the parent. Below a computed key on the way down
// the search starts again from the root of HKEY_LOCAL_MACHINE, so `parent`
// becomes that root.
LSTATUS FindStored(OpenedKey& parent, std::vector<std::string>& parts, const std::string& machinePath, int64_t* id) {
  if (parent.computed) {
    parent.hive = MachineHive();
    parent.id = 1;
    parent.computed = false;
    parent.path.clear();
    SplitPath(machinePath, false, &parts);
  }
  return parent.hive->Find(parent.id, parts, id);
}

// Resolves a handle for reading. A key on the way down to computed keys that
// the hive has stored since the handle was opened reads from the hive.
LSTATUS ResolveForRead(HKEY key, REGSAM right, OpenedKey* out) {
  LSTATUS status = ResolveWithRight(key, right, out);
  if (status != ERROR_SUCCESS || !out->computed || OwnerOf(out->path)) return status;
  OpenedKey stored = *out;
  std::vector<std::string> parts;
  int64_t id = 0;
  status = FindStored(stored, parts, out->path, &id);
  if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  out->hive = std::move(stored.hive);
  out->id = id;
  out->computed = false;
  return ERROR_SUCCESS;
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
  std::string machinePath = MachinePath(opened, parts);
  if (opened.underMachine && OwnerOf(machinePath)) return OpenComputed(std::move(machinePath), sam, result);
  int64_t id = 0;
  status = FindStored(opened, parts, machinePath, &id);
  if (status == ERROR_FILE_NOT_FOUND && opened.underMachine) return OpenComputed(std::move(machinePath), sam, result);
  if (status != ERROR_SUCCESS) return status;
  return OpenFound(opened, id, std::move(machinePath), sam, result);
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
  std::string machinePath = MachinePath(opened, parts);
  if (opened.underMachine && OwnerOf(machinePath)) {
    // Nothing is created among computed keys: an existing one opens for reading.
    status = OpenComputed(std::move(machinePath), sam, result);
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_ACCESS_DENIED;
    if (status == ERROR_SUCCESS && disposition) *disposition = REG_OPENED_EXISTING_KEY;
    return status;
  }
  if (opened.computed) return ERROR_ACCESS_DENIED;  // a computed key takes no sub-keys
  int64_t id = 0;
  bool created = false;
  status = opened.hive->Find(opened.id, parts, &id);
  if (status == ERROR_FILE_NOT_FOUND) {
    if (!(opened.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    status = opened.hive->Create(opened.id, parts, keyClass, &id, &created);
  }
  if (status != ERROR_SUCCESS) return status;
  if ((status = OpenFound(opened, id, std::move(machinePath), sam, result)) != ERROR_SUCCESS) return status;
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
  if (opened.underMachine) {
    // Computed keys are not deleted, nor the keys on the way down to them
    // (they have sub-keys).
    std::string machinePath = MachinePath(opened, parts);
    if (opened.computed || OwnerOf(machinePath) || !WayDown(machinePath).empty()) return ERROR_ACCESS_DENIED;
  }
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
  LSTATUS status = ResolveForRead(key, KEY_QUERY_VALUE, &opened);
  if (status != ERROR_SUCCESS) return status;
  if (!opened.computed) return opened.hive->GetValue(opened.id, name, value);
  ComputedKey computed;
  if ((status = ReadComputed(opened, &computed)) != ERROR_SUCCESS) return status;
  std::string folded = FoldName(name);
  for (auto& [valueName, data] : computed.values) {
    if (FoldName(valueName) != folded) continue;
    *value = std::move(data);
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

LSTATUS SetValue(HKEY key, std::string_view name, const StoredValue& value) {
  OpenedKey opened;
  LSTATUS status = ResolveWithRight(key, KEY_SET_VALUE, &opened);
  if (status != ERROR_SUCCESS) return status;
  if (opened.computed) return ERROR_ACCESS_DENIED;
  if (CountChars(name) > kMaxValueNameChars) return ERROR_INVALID_PARAMETER;
  return opened.hive->SetValue(opened.id, name, value);
}

LSTATUS DeleteValue(HKEY key, std::string_view name) {
  OpenedKey opened;
  LSTATUS status = ResolveWithRight(key, KEY_SET_VALUE, &opened);
  if (status != ERROR_SUCCESS) return status;
  return opened.computed ? static_cast<LSTATUS>(ERROR_ACCESS_DENIED) : opened.hive->DeleteValue(opened.id, name);
}

LSTATUS EnumKey(HKEY key, DWORD index, std::string* name) {
  OpenedKey opened;
  LSTATUS status = ResolveForRead(key, KEY_ENUMERATE_SUB_KEYS, &opened);
  if (status != ERROR_SUCCESS) return status;
  if (opened.computed) {
    ComputedKey computed;
    if ((status = ReadComputed(opened, &computed)) != ERROR_SUCCESS) return status;
    return NameAt(InRegistryOrder(std::move(computed.subkeys)), index, name);
  }
  std::vector<std::string> wayDown = opened.underMachine ? WayDown(opened.path) : std::vector<std::string>();
  if (wayDown.empty()) return opened.hive->EnumKey(opened.id, index, name);
  // A stored key on the way down to computed keys: its own sub-keys and the
  // way down (a stored name first, so its spelling wins).
  std::vector<std::string> names;
  std::string stored;
  for (DWORD i = 0; (status = opened.hive->EnumKey(opened.id, i, &stored)) == ERROR_SUCCESS; ++i)
    names.push_back(stored);
  if (status != ERROR_NO_MORE_ITEMS) return status;
  names.insert(names.end(), wayDown.begin(), wayDown.end());
  return NameAt(InRegistryOrder(std::move(names)), index, name);
}

LSTATUS EnumValue(HKEY key, DWORD index, std::string* name, StoredValue* value) {
  OpenedKey opened;
  LSTATUS status = ResolveForRead(key, KEY_QUERY_VALUE, &opened);
  if (status != ERROR_SUCCESS) return status;
  if (!opened.computed) return opened.hive->EnumValue(opened.id, index, name, value);
  ComputedKey computed;
  if ((status = ReadComputed(opened, &computed)) != ERROR_SUCCESS) return status;
  if (index >= computed.values.size()) return ERROR_NO_MORE_ITEMS;
  *name = std::move(computed.values[index].first);
  *value = std::move(computed.values[index].second);
  return ERROR_SUCCESS;
}

LSTATUS ListKey(HKEY key, std::vector<std::string>* subkeys, std::vector<std::pair<std::string, StoredValue>>* values) {
  subkeys->clear();
  values->clear();
  OpenedKey opened;
  LSTATUS status = ResolveForRead(key, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &opened);
  if (status != ERROR_SUCCESS) return status;
  if (opened.computed) {
    ComputedKey computed;
    if ((status = ReadComputed(opened, &computed)) != ERROR_SUCCESS) return status;
    *subkeys = InRegistryOrder(std::move(computed.subkeys));
    *values = std::move(computed.values);
    return ERROR_SUCCESS;
  }
  std::string name;
  while ((status = EnumKey(key, static_cast<DWORD>(subkeys->size()), &name)) == ERROR_SUCCESS)
    subkeys->push_back(name);
  if (status != ERROR_NO_MORE_ITEMS) return status;
  StoredValue value;
  while ((status = EnumValue(key, static_cast<DWORD>(values->size()), &name, &value)) == ERROR_SUCCESS)
    values->emplace_back(name, value);
  return status == ERROR_NO_MORE_ITEMS ? static_cast<LSTATUS>(ERROR_SUCCESS) : status;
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
