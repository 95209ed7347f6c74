// Library calls: functions of native libraries called with COBOL items by
// value and by reference.
//
// The process keeps one list of the libraries the client loaded (newest
// first), each with a reference count and the functions already resolved.
// Libraries are never unloaded, so a resolved address stays valid.
//
// A library name with "/" is opened as it is; any other name, without a
// trailing ".dll", is tried as the name, "lib<name>.so" and "<name>.so", first
// in the program's folder, then through the normal search. A function name
// resolves only to an export of the library itself, never to one of a library
// it depends on.
//
// Every call runs under the crash guard: a fault inside the called function
// (abort() included) answers -1 with last error 998 and the worker goes on.
// The first load of a library file is tried first by VntLibraryCheck, a
// process of its own: when the library's initialiser kills that process, the
// load answers the same and the library is never loaded here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace util {
class BufferReader;
class BufferWriter;
}  // namespace util

// One parameter of a call, as it travels in the request and in the reply.
struct CallParam {
  uint32_t refLength = 0;  // 0: no reference block
  uint32_t size = 0;
  uint16_t kind = 0;
  uint8_t attr = 0;   // carried back unchanged
  uint8_t scale = 0;  // carried back unchanged
  uint16_t mode = 0;  // kCallByValue, or any other value for by reference
  // Without a reference block: `size` bytes, integers and floats in host
  // order, raw items as they came. With one: empty until the call makes it
  // the holder of the block's address (at least pointer-sized), then the
  // holder as the function left it.
  std::vector<uint8_t> value;
  std::vector<uint8_t> block;  // the reference block, refLength bytes
};

constexpr uint16_t kCallByValue = 2;

// Results of func_call and CallFunction.
enum : int32_t {
  kCallDone = 1,          // a function was called or a library loaded (or found loaded)
  kCallTooManyWords = 0,  // more than kMaxCallWords arguments: nothing called
  kCallFailed = -1,       // unknown name, or the function faulted (last error 998)
};

constexpr size_t kMaxCallWords = 16;
// The smallest wire form of a parameter (no value bytes, no block).
constexpr size_t kMinCallParamBytes = 14;
// Largest holder of a reference block, and of all holders of one request
// (its `size` is not backed by message bytes).
constexpr uint32_t kMaxCallHolder = 64 * 1024;
constexpr uint32_t kMaxCallHolders = kMaxCallWords * kMaxCallHolder;

// Conventions a name suffix or the DLL_CONVENTION value can ask for. x86-64
// has one calling convention, so they only decide how a name is cut.
enum : int { kConventionNone = -1, kConventionCdecl = 0, kConventionStdcall = 1 };

// The convention of a name suffix (the text after its last "@").
int ParseCallConvention(std::string_view suffix);

// Reads one parameter. `holderBudget` is what holders of reference blocks may
// still take; it shrinks by this parameter's. False on a short message, an
// invalid size or a holder over budget; the parameter is then empty.
bool ReadCallParam(util::BufferReader& reader, CallParam& param, uint32_t& holderBudget);

// Writes one parameter in its reply form: the value part by class (for a
// parameter with a reference block, the holder's `size` bytes with the
// block's address zeroed), then the block.
void WriteCallParam(util::BufferWriter& writer, const CallParam& param);

// Calls `name` as a function of a loaded library, or loads it as a library.
// `parent` is the worker's parent window; `defaultConvention` the
// DLL_CONVENTION setting. *ret and *err receive the function's 32-bit result
// and the last error after it.
int32_t func_call(std::string_view name, std::span<CallParam> params, int32_t* ret, uint32_t* err,
                  uint32_t parent, int defaultConvention);

// Calls the function at `address` with one argument per parameter (see the
// source for the types); kCallTooManyWords when they exceed kMaxCallWords.
int32_t CallFunction(void* address, int convention, std::span<CallParam> params, int32_t* ret, uint32_t* err);

// Drops a reference of the first library named `name` (or of every library
// with `all`); an entry whose count falls below 0 leaves the list. 1 when a
// reference was dropped, else -1.
int ReleaseLibrary(std::string_view name, bool all);
