// The test's view of the fake spooler library the bridge loads: its
// controls and data words, reached by dlsym on the same file.
#pragma once

#include <dlfcn.h>

#include <sstream>
#include <string>
#include <vector>

#include "fake-printwell/fake-printwell.h"
#include "runtime/library-path.h"

// Wraps the fake spooler library for tests. Construction points the bridge's runtime library
// folder at the fake build and opens the same file with dlopen, so that dlsym reaches the fake's
// exported controls and data words. Each accessor looks its symbol up by name on every call, then
// calls it or dereferences it. Calls turns the fake's text lines back into Call values.
// Destruction clears the folder again before closing the library.
class FakePrintwell {
 public:
  // Points the bridge at the folder of the fake build and opens it too.
  explicit FakePrintwell(const std::string& folder = FAKE_PRINTWELL_DIR) {
    // The folder is set before any bridge loads, so a later LoadDLLAndFunction finds the fake
    // there.
    rurSetRuntimeLibraryFolder(folder);
    _library = dlopen((folder + "/libprintwell.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~FakePrintwell() {
    // An empty folder undoes the setting for tests that construct bridges after this object is
    // gone.
    rurSetRuntimeLibraryFolder("");
    if (_library) dlclose(_library);
  }

  template <typename T>
  T Get(const char* name) const {
    // The result is null when dlopen failed or dlsym finds no such name.
    return _library ? reinterpret_cast<T>(dlsym(_library, name)) : nullptr;
  }

  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    // The count is read once; fake_event answers null for any index outside 0..n-1.
    int n = Get<FakeEventCountFn>("fake_event_count")();
    for (int i = 0; i < n; ++i) events.emplace_back(Get<FakeEventFn>("fake_event")(i));
    return events;
  }
  void Clear() const { Get<FakeClearFn>("fake_clear_events")(); }
  void Script(int32_t op, int32_t result) const { Get<FakeScriptFn>("fake_script_result")(op, result); }
  void ScriptError(int32_t op, int32_t error) const { Get<FakeScriptFn>("fake_script_error")(op, error); }
  // One w_spooler call as the fake saw it.
  struct Call {
    int32_t op = 0, type = 0, len = 0;
    std::vector<uint8_t> record;
    // The defaulted comparison covers all four members, so whole expected call lists can be
    // compared with EXPECT_EQ.
    bool operator==(const Call&) const = default;
  };
  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    int n = Get<FakeCountFn>("fake_call_count")();
    for (int i = 0; i < n; ++i) {
      std::istringstream text(Get<FakeCallFn>("fake_call")(i));
      Call call;
      std::string hex;
      // A line from a call without a record has no fourth field, which leaves hex empty and the
      // record empty.
      text >> call.op >> call.type >> call.len >> hex;
      // Two hex digits make one byte, so "0A01" gives {0x0A, 0x01}; a trailing odd digit is
      // dropped.
      for (size_t j = 0; j + 1 < hex.size(); j += 2)
        call.record.push_back(static_cast<uint8_t>(std::stoi(hex.substr(j, 2), nullptr, 16)));
      calls.push_back(std::move(call));
    }
    return calls;
  }
  void ScriptRecord(int32_t op, const void* bytes, size_t size) const {
    Get<FakeScriptRecordFn>("fake_script_record")(op, static_cast<const uint8_t*>(bytes), static_cast<int32_t>(size));
  }
  void Reset() const { Get<FakeClearFn>("fake_reset")(); }
  void* Procedure(const char* name) const { return Get<FakeProcedureFn>("fake_procedure")(name); }
  int FreeCount(int32_t handle) const { return Get<FakeFreeCountFn>("fake_free_count")(handle); }
  int LiveHandles() const { return Get<FakeCountFn>("fake_live_handles")(); }
  int Declares() const { return Get<FakeCountFn>("fake_declare_count")(); }
  // Returns a reference into the library's own data, so a test can read or set a word in place;
  // JobDC does the same for the unsigned w_hZelSpoolerDC.
  int32_t& Word(const char* name) const { return *Get<int32_t*>(name); }
  uint32_t& JobDC() const { return *Get<uint32_t*>("w_hZelSpoolerDC"); }

 private:
  void* _library = nullptr;
};
