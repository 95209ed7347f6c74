// Test-only stand-in for the spooler library (see fake-printwell.h).
#include "fake-printwell.h"

#include <cstdarg>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "printwell/printwell.h"

// Zero-valued data symbols; no function in this file reads or writes them.
int32_t A_COBOLCharSet = 0;
int16_t f_errno = 0;
int32_t f_int_errno = 0;
int32_t w3transToAnsi = 0;
int32_t w_class_bitmap = 0;
int32_t w_class_font = 0;
uint32_t w_hZelSpoolerDC = 0;

namespace {

// Recursive because H_FREE calls a type's destroy callback while holding the lock, and that
// callback may call H_get or H_lock, which lock again on the same thread.
std::recursive_mutex g_lock;
// Event texts in call order, read back by index through fake_event.
std::vector<std::string> g_events;
// Scripted return value per op; an op with no entry returns 1.
std::map<int32_t, int32_t> g_results;
// Error code per op, taken up only when that op's scripted result is negative.
std::map<int32_t, int32_t> g_errors;
// Answer to PW_GET_SPOOL_ERR; it keeps its value until a later failing op with a scripted error
// replaces it, and clearing events does not reset it.
[[maybe_unused]] int32_t g_keptError = 0;
// A later registration under the same name replaces the earlier pointer.
std::map<std::string, void*> g_procedures;
// A type id is its index plus one, so the first declared type is 1.
std::vector<HandleTypeDesc> g_types;
struct Object {
  int32_t type;
  std::vector<uint8_t> bytes;
};
// Live objects by handle; an entry goes when H_FREE frees it.
std::map<int32_t, Object> g_objects;
// Counts every H_FREE call for a handle, even for handles no longer live, so freeing one handle
// twice reads 2.
std::map<int32_t, int> g_freeCounts;
// Each HBUILDV takes the next value; handles are never reused.
int32_t g_nextHandle = 0x40000001;
int g_declares = 0;

void Record(std::string event) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_events.push_back(std::move(event));
}

}  // namespace

extern "C" {

int fake_event_count() {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  return static_cast<int>(g_events.size());
}
// The returned pointer holds only until the next event is recorded or the events are cleared,
// since either may move or destroy the strings.
const char* fake_event(int index) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  return index >= 0 && index < static_cast<int>(g_events.size()) ? g_events[index].c_str() : nullptr;
}
void fake_clear_events() {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_events.clear();
}
void fake_script_result(int32_t op, int32_t result) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_results[op] = result;
}
void fake_script_error(int32_t op, int32_t error) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_errors[op] = error;
}
void* fake_procedure(const char* name) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  auto it = g_procedures.find(name);
  return it == g_procedures.end() ? nullptr : it->second;
}
int fake_free_count(int32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  auto it = g_freeCounts.find(handle);
  return it == g_freeCounts.end() ? 0 : it->second;
}
int fake_live_handles() {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  return static_cast<int>(g_objects.size());
}
int fake_declare_count() {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  return g_declares;
}

#ifndef FAKE_WITHOUT_W_SPOOLER
int32_t w_spooler(int32_t op, int32_t type, int32_t len, void* buf) {
  // Deliberately not under the fake's lock: the bridge must serialise calls.
  std::string event = "w_spooler " + std::to_string(op);
  // For these two ops the text also gets at most 80 bytes of buf, cut at the first NUL.
  if ((op == PW_GET_PRINTER_INFO || op == PW_SET_PRINTER_EX) && buf)
    event += " " + std::string(static_cast<const char*>(buf), strnlen(static_cast<const char*>(buf), 80));
  Record(event);
  // Answers the kept error directly; scripted results for this op are never looked up.
  if (op == PW_GET_SPOOL_ERR) return g_keptError;
  int32_t result = 1;
  {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    auto it = g_results.find(op);
    if (it != g_results.end()) result = it->second;
    auto error = g_errors.find(op);
    // Example: scripting result -1 and error 7 for an op makes that call return -1 and the next
    // PW_GET_SPOOL_ERR return 7.
    if (result < 0 && error != g_errors.end()) g_keptError = error->second;
  }
  return result;
}
#endif

void* SPLRegisterProcedure(const char* name, void* procedure) {
  // A null name returns nullptr and records nothing.
  if (!name) return nullptr;
  Record(std::string("register ") + name);
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  // operator[] creates a null slot for a new name, so the first registration returns nullptr.
  void*& slot = g_procedures[name];
  void* previous = slot;
  slot = procedure;
  return previous;
}

int32_t GetDispatchTable(void*) { return 0; }

int32_t H_declare(const HandleTypeDesc* desc) {
  // desc must not be null; it is read before any check.
  Record("H_declare " + std::to_string(desc->defaultSize));
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  ++g_declares;
  g_types.push_back(*desc);
  // Returns the new count, which is the new type's id.
  return static_cast<int32_t>(g_types.size());
}

void H_undeclare(int32_t) {}

int32_t HBUILDV(int32_t type, int32_t size, int32_t, const char*, long, const char*, const char*, ...) {
  Record("HBUILDV " + std::to_string(type));
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  // An undeclared type id yields handle 0 and creates no object.
  if (type < 1 || type > static_cast<int32_t>(g_types.size())) return 0;
  // A size of 0 takes the type's default size; the bytes start zeroed.
  size_t bytes = size ? size : g_types[type - 1].defaultSize;
  int32_t handle = g_nextHandle++;
  g_objects[handle] = Object{type, std::vector<uint8_t>(bytes, 0)};
  return handle;
}

int32_t HNEWALIASV(int32_t, int32_t, int32_t, const char*, long, const char*, const char*, ...) { return 0; }

int32_t H_FREE(int32_t handle, const char*, long, const char*, ...) {
  Record("H_FREE " + std::to_string(handle));
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  ++g_freeCounts[handle];
  auto it = g_objects.find(handle);
  if (it == g_objects.end()) return 0;
  // The destroy callback runs before the erase, so it can still reach the object's bytes.
  if (auto destroy = g_types[it->second.type - 1].destroy) destroy(handle);
  g_objects.erase(it);
  return 1;
}

void* H_get(int32_t handle, int32_t type) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  auto it = g_objects.find(handle);
  // A type mismatch gives null here, while H_lock ignores the type.
  return it == g_objects.end() || it->second.type != type ? nullptr : it->second.bytes.data();
}

void* H_lock(int32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  auto it = g_objects.find(handle);
  return it == g_objects.end() ? nullptr : it->second.bytes.data();
}

}  // extern "C"
