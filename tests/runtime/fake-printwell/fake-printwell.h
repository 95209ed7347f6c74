// Test-only stand-in for libprintwell.so: the same exports, recording every
// call as a text event and answering scripted results. Tests load it through
// the bridge (as "printwell.dll") and reach these controls with dlsym on the
// same library.
#pragma once

#include <cstdint>

extern "C" {
// Events since the last clear, e.g. "w_spooler 14", "register ACGetValueBool",
// "H_declare 68", "HBUILDV 1", "H_FREE 1073741825".
int fake_event_count();
const char* fake_event(int index);
void fake_clear_events();
// w_spooler answers `result` for `op` from now on (default 1).
void fake_script_result(int32_t op, int32_t result);
// A failing op (negative result) also sets the kept error to this value,
// which GET_SPOOL_ERR answers.
void fake_script_error(int32_t op, int32_t error);
// w_spooler calls since the last reset, each "op type len HEX" with the
// record's bytes in hex (absent for calls without a record).
int fake_call_count();
const char* fake_call(int index);
// From now on `op` writes these bytes into its record (at most the
// record's size) after the call is recorded.
void fake_script_record(int32_t op, const uint8_t* bytes, int32_t size);
// Forgets events, calls and every scripted result, error and record.
void fake_reset();
// The procedure registered under a call-back name, or NULL.
void* fake_procedure(const char* name);
// How many times a handle was freed since load.
int fake_free_count(int32_t handle);
// Live handles of all types.
int fake_live_handles();
// H_declare calls since load.
int fake_declare_count();
}

using FakeEventCountFn = int (*)();
using FakeEventFn = const char* (*)(int);
using FakeClearFn = void (*)();
using FakeScriptFn = void (*)(int32_t, int32_t);
using FakeProcedureFn = void* (*)(const char*);
using FakeFreeCountFn = int (*)(int32_t);
using FakeCountFn = int (*)();
using FakeCallFn = const char* (*)(int);
using FakeScriptRecordFn = void (*)(int32_t, const uint8_t*, int32_t);
