// Test-only stand-in for the spooler library (see fake-printwell.h).
#include "fake-printwell.h"

#include <cstdarg>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "printwell/printwell.h"

// Exported data words with the names the bridge looks up; nothing in this file writes them, but
// tests can set them through FakePrintwell::Word and JobDC.
int32_t A_COBOLCharSet = 0;
int16_t f_errno = 0;
int32_t f_int_errno = 0;
int32_t w3transToAnsi = 0;
int32_t w_class_bitmap = 0;
int32_t w_class_font = 0;
uint32_t w_hZelSpoolerDC = 0;

namespace {

// Guards every map and counter below. It is recursive because H_FREE calls a type's destroy
// function while holding it, and that function may call back into H_get or H_lock.
std::recursive_mutex g_lock;
std::vector<std::string> g_events;
std::map<int32_t, int32_t> g_results;
std::map<int32_t, int32_t> g_errors;
// The error kept by the last failing op that had a scripted error; PW_GET_SPOOL_ERR answers it and
// fake_reset sets it back to 0.
[[maybe_unused]] int32_t g_keptError = 0;
std::map<std::string, void*> g_procedures;
// Declared handle types; a type id is its index here plus one.
std::vector<HandleTypeDesc> g_types;
struct Object {
  int32_t type;
  std::vector<uint8_t> bytes;
};
// Live handles, each with its type and zero-filled bytes.
std::map<int32_t, Object> g_objects;
// Counts every H_FREE per handle, known or not; fake_reset leaves this untouched.
std::map<int32_t, int> g_freeCounts;
// Handles only count upward, so a freed handle is never handed out again.
int32_t g_nextHandle = 0x40000001;
int g_declares = 0;

// Every w_spooler call as "op type len HEX" (HEX: the record's bytes as
// the call passed them; absent for calls without a record).
std::vector<std::string> g_calls;
// Bytes that an op writes back into its record, set by fake_script_record.
std::map<int32_t, std::vector<uint8_t>> g_outRecords;

// The bytes of the record an operation takes (what the host allocates).
[[maybe_unused]] size_t RecordSize(int32_t op, int32_t type, int32_t len) {
  switch (op) {
    case PW_GET_NO_PRINTERS:
    case PW_GET_PRINTER_INFO:
    case PW_GET_PRINTER_INFO_EX:
    case PW_GET_CURRENT_INFO_EX:
    case PW_SET_PRINTER_EX:
    case PW_GET_PRINTER_STATUS:
      return 354;
    case PW_GET_PRINTER_MEDIA: return 272;
    case PW_GET_JOB_STATUS:
    case PW_SET_JOB_STATUS: return 180;
    case PW_GET_MARGINS:
    case PW_SET_MARGINS:
    case PW_GRAPH_DRAW:
    case PW_SET_CURSOR: return 20;
    case PW_GET_PAGE_LAYOUT:
    case PW_SET_JOB:
    case PW_SET_TEXT_COLOR:
    case PW_SET_FONT:
    case PW_SET_LINES_PER_PAGE: return 4;
    case PW_GET_CAPABILITIES:
    case PW_SET_STD_FONT: return 1;
    case PW_SETUP_EX:
    case PW_GRAPH_BRUSH:
    case PW_GRAPH_PEN: return 8;
    case PW_PREFERRED_PRINTER_SET: return 1025;
    case PW_PRINT_BITMAP: return 24;
    case PW_SET_PAGE_COLUMN: return type > 0 ? static_cast<size_t>(type) : 0;
    case PW_WRITE_PRINTER: return len > 0 ? static_cast<size_t>(len) : 0;
    default: return 0;
  }
}

[[maybe_unused]] void RecordCall(int32_t op, int32_t type, int32_t len, void* buf) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text = std::to_string(op) + " " + std::to_string(type) + " " + std::to_string(len);
  // A null buffer is logged without hex, whatever the op.
  size_t size = buf ? RecordSize(op, type, len) : 0;
  if (size) {
    text += ' ';
    for (size_t i = 0; i < size; ++i) {
      uint8_t b = static_cast<const uint8_t*>(buf)[i];
      // High nibble first, so the byte 0x3A appears as "3A".
      text += kDigits[b >> 4];
      text += kDigits[b & 15];
    }
  }
  // The text is built before taking the lock; only the shared list and the record write are done
  // under it.
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_calls.push_back(std::move(text));
  auto out = g_outRecords.find(op);
  // The scripted bytes are written only after the incoming record was logged, so the logged call
  // keeps what the bridge passed. The copy is clamped: three scripted bytes into a 20-byte record
  // leave the other 17 as they were.
  if (out != g_outRecords.end() && size) std::memcpy(buf, out->second.data(), std::min(size, out->second.size()));
}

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
int fake_call_count() {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  return static_cast<int>(g_calls.size());
}
const char* fake_call(int index) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  return index >= 0 && index < static_cast<int>(g_calls.size()) ? g_calls[index].c_str() : nullptr;
}
void fake_script_record(int32_t op, const uint8_t* bytes, int32_t size) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  // A later script for the same op replaces the earlier bytes rather than appending.
  g_outRecords[op].assign(bytes, bytes + size);
}
// Procedures, declared types, live handles, free counts and the declare count are not reset, so
// those stay counted since load.
void fake_reset() {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_events.clear();
  g_calls.clear();
  g_results.clear();
  g_errors.clear();
  g_outRecords.clear();
  g_keptError = 0;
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
  // For these two ops the event also carries the buffer's text up to its first NUL, at most 80
  // characters.
  if ((op == PW_GET_PRINTER_INFO || op == PW_SET_PRINTER_EX) && buf)
    event += " " + std::string(static_cast<const char*>(buf), strnlen(static_cast<const char*>(buf), 80));
  Record(event);
  RecordCall(op, type, len, buf);
  // This op is logged like any other but answers the kept error, ignoring any scripted result.
  if (op == PW_GET_SPOOL_ERR) return g_keptError;
  // Ops without a scripted result succeed with 1.
  int32_t result = 1;
  {
    std::lock_guard<std::recursive_mutex> guard(g_lock);
    auto it = g_results.find(op);
    if (it != g_results.end()) result = it->second;
    auto error = g_errors.find(op);
    // Only a negative result with a scripted error replaces the kept error; successes and failures
    // without one leave it as it was.
    if (result < 0 && error != g_errors.end()) g_keptError = error->second;
  }
  return result;
}
#endif

void* SPLRegisterProcedure(const char* name, void* procedure) {
  if (!name) return nullptr;
  Record(std::string("register ") + name);
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  // operator[] makes a null slot for a new name, so the first registration under a name returns
  // null.
  void*& slot = g_procedures[name];
  void* previous = slot;
  slot = procedure;
  return previous;
}

int32_t GetDispatchTable(void*) { return 0; }

int32_t H_declare(const HandleTypeDesc* desc) {
  Record("H_declare " + std::to_string(desc->defaultSize));
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  ++g_declares;
  g_types.push_back(*desc);
  // Returning the new size gives the 1-based id that HBUILDV and the type lookups expect.
  return static_cast<int32_t>(g_types.size());
}

void H_undeclare(int32_t) {}

int32_t HBUILDV(int32_t type, int32_t size, int32_t, const char*, long, const char*, const char*, ...) {
  Record("HBUILDV " + std::to_string(type));
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  // An undeclared type id gets handle 0 and no object.
  if (type < 1 || type > static_cast<int32_t>(g_types.size())) return 0;
  // A size of 0 takes the declared default size.
  size_t bytes = size ? size : g_types[type - 1].defaultSize;
  int32_t handle = g_nextHandle++;
  g_objects[handle] = Object{type, std::vector<uint8_t>(bytes, 0)};
  return handle;
}

int32_t HNEWALIASV(int32_t, int32_t, int32_t, const char*, long, const char*, const char*, ...) { return 0; }

int32_t H_FREE(int32_t handle, const char*, long, const char*, ...) {
  Record("H_FREE " + std::to_string(handle));
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  // The count rises before the lookup, so freeing one handle twice counts 2 while the second call
  // returns 0.
  ++g_freeCounts[handle];
  auto it = g_objects.find(handle);
  if (it == g_objects.end()) return 0;
  // The destroy function runs before the object is erased, so it can still reach the object's
  // bytes through H_get or H_lock.
  if (auto destroy = g_types[it->second.type - 1].destroy) destroy(handle);
  g_objects.erase(it);
  return 1;
}

void* H_get(int32_t handle, int32_t type) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  auto it = g_objects.find(handle);
  // H_get also needs the stored type to match; H_lock below ignores the type.
  return it == g_objects.end() || it->second.type != type ? nullptr : it->second.bytes.data();
}

void* H_lock(int32_t handle) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  auto it = g_objects.find(handle);
  return it == g_objects.end() ? nullptr : it->second.bytes.data();
}

}  // extern "C"
