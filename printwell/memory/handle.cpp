/*
 * Issues integer handles for objects allocated through the M_ functions, by types declared with
 * H_declare. An ordinary handle indexes a growable object table, offset by H_FIRST_ORDINARY; an
 * alias is a number the caller picks that indexes a separate alias table directly. Each type
 * chains its live entries both ways by index, with 0 meaning none, so entry 0 is never used; free
 * object entries form a list. All tables are process-wide and guarded by ProcessLockGuard, except
 * that create call-backs run after the lock is released. Errors go to a per-thread word that
 * H_last_error reads.
 */
#include "printwell/memory/handle.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "printwell/memory/memory.h"
#include "printwell/memory/w32thrd.h"

namespace {

// Type slots are added 30 at a time.
constexpr int32_t kTypeStep = 30;
constexpr int32_t kInitialObjects = 1000;
// H_new refills the free list whenever fewer than kMinFree entries remain, growing the table until
// kFreeAfterGrowth entries are free.
constexpr int32_t kMinFree = 1000;
constexpr int32_t kFreeAfterGrowth = 1050;
constexpr int32_t kInitialAliases = 1000;
constexpr int32_t kAliasStep = 50;

// One declared type: default size, memory class, call-backs, and the first and last entries of its
// alias chain and its object chain.
struct TypeSlot {
  int32_t defaultSize;
  int32_t memClass;  // -1: free slot
  int32_t firstAlias, lastAlias;
  int32_t firstObject, lastObject;
  int32_t (*create)(int32_t, int32_t);
  void (*destroy)(int32_t);
};

struct Entry {
  void* object;
  int32_t next;  // chain of the type, or the free list
  int32_t previous;
  int16_t type;  // 0: free
  int16_t flags;
};

struct Tables {
  TypeSlot* types = nullptr;
  int32_t typeCount = 0;
  Entry* objects = nullptr;
  int32_t objectCount = 0;
  int32_t freeHead = 0, freeTail = 0, freeCount = 0;
  Entry* aliases = nullptr;
  int32_t aliasCount = 0;
};

Tables g_tables;
std::atomic<int32_t> g_errorKey{0};  // per-thread error word, kept for the life of the process
constexpr int16_t kDestroying = 1;  // entry flag: its destroy call-back is running

// Destructor of the thread key; it frees a thread's error word when that thread ends.
void FreeErrorWord(void* word) { M_free(word, __FILE__, __LINE__, nullptr); }

void SetError(int32_t code) {
  // Double-checked: the key is created once under the process lock, and the atomic lets later
  // calls skip the lock.
  if (!g_errorKey.load()) {
    ProcessLockGuard guard;
    if (!g_errorKey.load()) g_errorKey.store(W32_key_create(FreeErrorWord));
  }
  auto* word = static_cast<int32_t*>(W32_get_value(g_errorKey));
  // The first error on a thread allocates its word. If that fails, or storing it fails, the error
  // is dropped and H_last_error reports none.
  if (!word) {
    word = static_cast<int32_t*>(M_alloc(sizeof(int32_t), M_CLASS_GENERAL, __FILE__, __LINE__, "handle thread data",
                                         nullptr));
    if (!word || !W32_set_value(g_errorKey, word)) {
      M_free(word, __FILE__, __LINE__, nullptr);
      return;
    }
  }
  *word = code;
}

bool TablesExist() { return g_tables.types != nullptr; }

void FreeTables() {
  M_free(g_tables.types, __FILE__, __LINE__, nullptr);
  M_free(g_tables.objects, __FILE__, __LINE__, nullptr);
  M_free(g_tables.aliases, __FILE__, __LINE__, nullptr);
  // Resets to the empty state, so TablesExist is false and the next H_declare builds new tables.
  g_tables = Tables{};
}

// Appends entries [from, to) of the object table to the free list.
void AddToFreeList(int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) {
    Entry& entry = g_tables.objects[i];
    // Clearing drops the entry's type, flags and chain links; next is then reused as the free-list
    // link.
    entry = Entry{};
    // freeTail 0 means the list is empty, because index 0 is never free.
    if (g_tables.freeTail)
      g_tables.objects[g_tables.freeTail].next = i;
    else
      g_tables.freeHead = i;
    g_tables.freeTail = i;
    ++g_tables.freeCount;
  }
}

bool SetUpTables() {
  g_tables.types = static_cast<TypeSlot*>(
      M_alloc(sizeof(TypeSlot) * kTypeStep, M_CLASS_GENERAL, __FILE__, __LINE__, "handle types", nullptr));
  g_tables.objects = static_cast<Entry*>(
      M_alloc(sizeof(Entry) * kInitialObjects, M_CLASS_GENERAL, __FILE__, __LINE__, "handle table", nullptr));
  g_tables.aliases = static_cast<Entry*>(
      M_alloc(sizeof(Entry) * kInitialAliases, M_CLASS_GENERAL, __FILE__, __LINE__, "alias table", nullptr));
  if (!g_tables.types || !g_tables.objects || !g_tables.aliases) {
    FreeTables();
    return false;
  }
  g_tables.typeCount = kTypeStep;
  for (int32_t i = 0; i < kTypeStep; ++i) g_tables.types[i].memClass = -1;
  g_tables.objectCount = kInitialObjects;
  // Index 0 ends every chain and the free list. Starting at 1 leaves 999 free entries, below
  // kMinFree, so the first H_new already grows the table.
  AddToFreeList(1, kInitialObjects);  // entry 0 is never handed out
  g_tables.aliasCount = kInitialAliases;
  return true;
}

TypeSlot* DeclaredType(int32_t type) {
  if (!TablesExist() || type < 1 || type > g_tables.typeCount) return nullptr;
  TypeSlot* slot = &g_tables.types[type - 1];
  return slot->memClass == -1 ? nullptr : slot;
}

bool GrowObjects() {
  // Adds just enough entries to leave 1050 free: with 1000 entries and 999 free, grown is 1000 +
  // 51 = 1051.
  int32_t grown = g_tables.objectCount + (kFreeAfterGrowth - g_tables.freeCount);
  auto* objects = static_cast<Entry*>(
      M_realloc(g_tables.objects, sizeof(Entry) * static_cast<size_t>(grown), __FILE__, __LINE__, nullptr));
  if (!objects) return false;
  g_tables.objects = objects;
  int32_t from = g_tables.objectCount;
  g_tables.objectCount = grown;
  AddToFreeList(from, grown);
  return true;
}

bool GrowAliases(int32_t alias) {
  int64_t count = g_tables.aliasCount;
  while (count <= alias) count += kAliasStep;
  auto* aliases = static_cast<Entry*>(
      M_realloc(g_tables.aliases, sizeof(Entry) * static_cast<size_t>(count), __FILE__, __LINE__, nullptr));
  if (!aliases) return false;
  g_tables.aliases = aliases;
  g_tables.aliasCount = static_cast<int32_t>(count);
  return true;
}

// The entry of a valid handle, or NULL.
Entry* Lookup(int32_t handle) {
  if (!TablesExist() || handle <= 0) return nullptr;
  Entry* entry = nullptr;
  // Ordinary handle h names object entry h - H_FIRST_ORDINARY; any lower positive number is an
  // alias and indexes the alias table directly.
  if (handle >= H_FIRST_ORDINARY) {
    int32_t index = handle - H_FIRST_ORDINARY;
    if (index < g_tables.objectCount) entry = &g_tables.objects[index];
  } else if (handle < g_tables.aliasCount) {
    entry = &g_tables.aliases[handle];
  }
  // An entry of type 0 is free, so a freed handle or one never issued looks up as null.
  return entry && entry->type != 0 ? entry : nullptr;
}

// Appends entry (index) of table to the type's chain.
void AppendToChain(Entry* table, int32_t index, int32_t& first, int32_t& last) {
  Entry& entry = table[index];
  // Chains link by index within the one table that holds them, with 0 meaning none.
  entry.previous = last;
  entry.next = 0;
  if (last)
    table[last].next = index;
  else
    first = index;
  last = index;
}

void RemoveFromChain(Entry* table, int32_t index, int32_t& first, int32_t& last) {
  Entry& entry = table[index];
  if (entry.previous)
    table[entry.previous].next = entry.next;
  else
    first = entry.next;
  if (entry.next)
    table[entry.next].previous = entry.previous;
  else
    last = entry.previous;
}

// Size rules: 0 takes the type's default; a default must be matched.
int32_t CheckSize(const TypeSlot& slot, int32_t& size) {
  if (size == 0) {
    if (slot.defaultSize == 0) return H_ERR_NO_SIZE;
    size = slot.defaultSize;
  } else if (slot.defaultSize != 0 && slot.defaultSize != size) {
    return H_ERR_WRONG_SIZE;
  }
  // A negative size, whether given or default, counts as missing. A default of 64 turns size 0
  // into 64, and size 32 against that default gives H_ERR_WRONG_SIZE.
  return size < 0 ? H_ERR_NO_SIZE : H_ERR_NONE;
}

// The declared type for a new object, with the size rules applied; NULL
// with the error set otherwise. Called under the lock.
TypeSlot* TypeForNew(int32_t type, int32_t& size) {
  TypeSlot* slot = DeclaredType(type);
  int32_t error = slot ? CheckSize(*slot, size) : H_ERR_UNDECLARED_TYPE;
  if (error) {
    SetError(error);
    return nullptr;
  }
  return slot;
}

void* AllocateObject(const TypeSlot& slot, int32_t size, const char* file, long line, const char* description,
                     const char* format, va_list args, const char* plainFormat, ...) __attribute__((format(printf, 8, 9)));
void* AllocateObject(const TypeSlot& slot, int32_t size, const char* file, long line, const char* description,
                     const char* format, va_list args, const char* plainFormat, ...) {
  // A caller's format takes the caller's args; otherwise the plain format is used with its own
  // arguments.
  if (format) return M_allocv(static_cast<size_t>(size), slot.memClass, file, line, description, format, args);
  va_list plain;
  va_start(plain, plainFormat);
  void* object = M_allocv(static_cast<size_t>(size), slot.memClass, file, line, description, plainFormat, plain);
  va_end(plain);
  return object;
}

// Frees a handle; args is used only with a format.
int32_t FreeHandle(int32_t handle, const char* file, long line, const char* format, va_list* args) {
  ProcessLockGuard guard;
  Entry* entry = Lookup(handle);
  // A handle whose destroy call-back is running cannot be freed again, so a call-back that frees
  // its own handle gets H_ERR_INVALID_HANDLE.
  if (!entry || (entry->flags & kDestroying)) {
    SetError(H_ERR_INVALID_HANDLE);
    return 0;
  }
  int32_t type = entry->type;
  if (void (*destroy)(int32_t) = g_tables.types[type - 1].destroy) {
    entry->flags |= kDestroying;
    // The call-back runs while this call still holds the process lock.
    destroy(handle);
    // The call-back may have used the table: look the handle up again.
    entry = Lookup(handle);
    if (!entry) return 1;
  }
  bool ordinary = handle >= H_FIRST_ORDINARY;
  // Object entries are offset by H_FIRST_ORDINARY; alias entries are indexed by the handle itself.
  int32_t index = ordinary ? handle - H_FIRST_ORDINARY : handle;
  if (format && args) {
    M_freev(entry->object, file, line, format, *args);
  } else {
    M_free(entry->object, file, line, "H_free(%d)", index + 1);
  }
  TypeSlot& slot = g_tables.types[type - 1];
  if (ordinary) {
    RemoveFromChain(g_tables.objects, index, slot.firstObject, slot.lastObject);
    // Freed object entries go to the tail of the free list while H_new takes from the head, so the
    // longest-free entry is reused first.
    AddToFreeList(index, index + 1);
  } else {
    RemoveFromChain(g_tables.aliases, index, slot.firstAlias, slot.lastAlias);
    // The alias entry is simply cleared, so the same alias number can be used again.
    g_tables.aliases[index] = Entry{};
  }
  return 1;
}

// Calls the create call-back outside the lock; a refusal frees the handle.
int32_t Created(int32_t handle, int32_t (*create)(int32_t, int32_t), int32_t argument, const char* file, long line) {
  // The create call-back accepts with any nonzero result. A result of 0 frees the handle, sets
  // H_ERR_REFUSED and returns 0.
  if (!create || create(handle, argument) != 0) return handle;
  FreeHandle(handle, file, line, nullptr, nullptr);
  SetError(H_ERR_REFUSED);
  return 0;
}

}  // namespace

int32_t H_declare(const HandleTypeDesc* desc) {
  if (!desc) return 0;
  ProcessLockGuard guard;
  if (!TablesExist() && !SetUpTables()) {
    SetError(H_ERR_NO_MEMORY);
    return 0;
  }
  // Reuses the first free slot, so a type number released by H_undeclare can be issued again; the
  // type number is the slot index + 1.
  int32_t index = 0;
  while (index < g_tables.typeCount && g_tables.types[index].memClass != -1) ++index;
  if (index == g_tables.typeCount) {
    int32_t count = g_tables.typeCount + kTypeStep;
    auto* types = static_cast<TypeSlot*>(
        M_realloc(g_tables.types, sizeof(TypeSlot) * static_cast<size_t>(count), __FILE__, __LINE__, nullptr));
    if (!types) {
      SetError(H_ERR_NO_MEMORY);
      return 0;
    }
    for (int32_t i = g_tables.typeCount; i < count; ++i) types[i].memClass = -1;
    g_tables.types = types;
    g_tables.typeCount = count;
  }
  TypeSlot& slot = g_tables.types[index];
  slot = TypeSlot{};
  slot.defaultSize = desc->defaultSize;
  slot.memClass = desc->memoryClass & 0xFFFF;  // never the free marker
  slot.create = desc->create;
  slot.destroy = desc->destroy;
  return index + 1;
}

void H_undeclare(int32_t type) {
  ProcessLockGuard guard;
  TypeSlot* slot = DeclaredType(type);
  if (!slot) return;
  // Frees every alias and then every object of the type, each through its destroy call-back. The
  // slot is fetched again after each one, since a call-back may reallocate the type table, and a
  // loop stops when a free fails.
  while (slot->firstAlias && FreeHandle(slot->firstAlias, __FILE__, __LINE__, nullptr, nullptr))
    slot = &g_tables.types[type - 1];
  while (slot->firstObject && FreeHandle(slot->firstObject + H_FIRST_ORDINARY, __FILE__, __LINE__, nullptr, nullptr))
    slot = &g_tables.types[type - 1];
  slot->memClass = -1;
  for (int32_t i = 0; i < g_tables.typeCount; ++i)
    if (g_tables.types[i].memClass != -1) return;
  FreeTables();
}

int32_t H_new(int32_t type, int32_t size, int32_t argument, const char* file, long line, const char* description,
              const char* format, va_list args) {
  int32_t handle = 0;
  int32_t (*create)(int32_t, int32_t) = nullptr;
  {
    ProcessLockGuard guard;
    TypeSlot* slot = TypeForNew(type, size);
    if (!slot) return 0;
    // The list is refilled before an entry is taken, so freeHead names a real entry; if growth
    // fails, the call fails.
    if (g_tables.freeCount < kMinFree && !GrowObjects()) {
      SetError(H_ERR_NO_MEMORY);
      return 0;
    }
    slot = &g_tables.types[type - 1];
    int32_t index = g_tables.freeHead;
    // The object is allocated before the entry leaves the free list, so a failed allocation leaves
    // the list unchanged.
    void* object = AllocateObject(*slot, size, file, line, description, format, args, "%d = H_new(%d, %zu)",
                                  index + 1, type, static_cast<size_t>(size));
    if (!object) {
      SetError(H_ERR_NO_MEMORY);
      return 0;
    }
    g_tables.freeHead = g_tables.objects[index].next;
    if (!g_tables.freeHead) g_tables.freeTail = 0;
    --g_tables.freeCount;
    Entry& entry = g_tables.objects[index];
    entry = Entry{object, 0, 0, static_cast<int16_t>(type), 0};
    AppendToChain(g_tables.objects, index, slot->firstObject, slot->lastObject);
    handle = index + H_FIRST_ORDINARY;
    create = slot->create;
  }
  // The lock is released before create runs, so a call-back may itself call the handle functions.
  return Created(handle, create, argument, file, line);
}

int32_t H_new_alias(int32_t type, int32_t size, int32_t alias, const char* file, long line, const char* description,
                    const char* format, va_list args) {
  int32_t (*create)(int32_t, int32_t) = nullptr;
  {
    ProcessLockGuard guard;
    TypeSlot* slot = TypeForNew(type, size);
    if (!slot) return 0;
    if (alias < 1 || alias > H_MAX_ALIAS) {
      SetError(H_ERR_INVALID_HANDLE);
      return 0;
    }
    // An alias past the end of the table grows the table first.
    if (alias >= g_tables.aliasCount && !GrowAliases(alias)) {
      SetError(H_ERR_NO_MEMORY);
      return 0;
    }
    if (g_tables.aliases[alias].type != 0) {  // in use: refused, the old object stays
      SetError(H_ERR_INVALID_HANDLE);
      return 0;
    }
    void* object = AllocateObject(*slot, size, file, line, description, format, args, "H_new_alias(%d, %zu)", type,
                                  static_cast<size_t>(size));
    if (!object) {
      SetError(H_ERR_NO_MEMORY);
      return 0;
    }
    g_tables.aliases[alias] = Entry{object, 0, 0, static_cast<int16_t>(type), 0};
    AppendToChain(g_tables.aliases, alias, slot->firstAlias, slot->lastAlias);
    create = slot->create;
  }
  // An alias always passes 0 as the create argument.
  return Created(alias, create, 0, file, line);
}

int32_t H_free(int32_t handle, const char* file, long line, const char* format, va_list args) {
  va_list copy;
  // FreeHandle works on a copy, so the caller's va_list is still usable afterwards.
  va_copy(copy, args);
  int32_t freed = FreeHandle(handle, file, line, format, &copy);
  va_end(copy);
  return freed;
}

int32_t H_type(int32_t handle) {
  ProcessLockGuard guard;
  Entry* entry = Lookup(handle);
  return entry ? entry->type : 0;
}

void* H_lock(int32_t handle) {
  ProcessLockGuard guard;
  Entry* entry = Lookup(handle);
  if (!entry) {
    SetError(H_ERR_INVALID_HANDLE);
    return nullptr;
  }
  return entry->object;
}

void* H_get(int32_t handle, int32_t type) {
  ProcessLockGuard guard;
  Entry* entry = Lookup(handle);
  if (!entry) {
    SetError(H_ERR_INVALID_HANDLE);
    return nullptr;
  }
  // A live handle of another type gives null without setting an error.
  return entry->type == type ? entry->object : nullptr;
}

int32_t H_last_error() {
  // If no thread has ever set an error, no key exists yet and the result is H_ERR_NONE.
  if (!g_errorKey.load()) return H_ERR_NONE;
  auto* word = static_cast<int32_t*>(W32_get_value(g_errorKey));
  return word ? *word : H_ERR_NONE;
}

// Variadic front end of H_new; the format's arguments follow the fixed parameters.
int32_t HBUILDV(int32_t type, int32_t size, int32_t argument, const char* file, long line, const char* description,
                const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t handle = H_new(type, size, argument, file, line, description, format, args);
  va_end(args);
  return handle;
}

// Variadic front end of H_new_alias.
int32_t HNEWALIASV(int32_t type, int32_t size, int32_t alias, const char* file, long line, const char* description,
                   const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t handle = H_new_alias(type, size, alias, file, line, description, format, args);
  va_end(args);
  return handle;
}

// Variadic front end of H_free.
int32_t H_FREE(int32_t handle, const char* file, long line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int32_t freed = H_free(handle, file, line, format, args);
  va_end(args);
  return freed;
}
