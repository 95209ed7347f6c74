// OLE automation values on Linux: VARIANT, BSTR and SAFEARRAY with the
// Windows 64-bit layouts, and the conversions between them that the .NET
// bridge needs. The managed helper assembly reads and writes these structures
// at fixed offsets, so the layouts below are a contract with it:
//
// - VARIANT: 24 bytes; the VARTYPE at offset 0, the value at offset 8.
// - BSTR: a pointer to UTF-16 text; the u32 byte length (without the
//   terminator) sits in the 4 bytes before it, and a NUL char16 follows the
//   text. Allocated with malloc (block = length word + text + NUL), so memory
//   from Marshal.AllocHGlobal in the same layout is freed by SysFreeString.
// - SAFEARRAY: cDims u16 at 0, fFeatures u16 at 2, cbElements u32 at 4,
//   cLocks u32 at 8, pvData at 16, the bounds (cElements u32, lLbound i32) at 24.
//
// Functions return HRESULTs (negative: failure) and never throw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace win {

using HRESULT = int32_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using BSTR = WCHAR*;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000B);

constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_BYREF = 0x4000,
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    void* byref;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } record;
  };
};
static_assert(sizeof(VARIANT) == 24 && offsetof(VARIANT, llVal) == 8);

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};
static_assert(offsetof(SAFEARRAY, pvData) == 16 && offsetof(SAFEARRAY, rgsabound) == 24);

// BSTR. A null BSTR is the empty string.
BSTR SysAllocString(const WCHAR* text);
BSTR SysAllocStringLen(const WCHAR* text, UINT length);  // text may be null: zero-filled
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);  // characters
// UTF-8 <-> BSTR, and narrow text in a code page (CP_ACP: the ANSI code page).
BSTR SysAllocStringUtf8(std::string_view text);
std::string Utf8FromBstr(BSTR text);

// VARIANT.
void VariantInit(VARIANT* value);
HRESULT VariantClear(VARIANT* value);  // frees a BSTR it owns, then VT_EMPTY
HRESULT VariantCopy(VARIANT* destination, const VARIANT* source);
// The subset of conversions the .NET bridge uses (see automation.cpp).
HRESULT VariantChangeType(VARIANT* destination, const VARIANT* source, USHORT flags, VARTYPE type);

// One-dimensional arrays (the only kind the bridge makes).
SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG elements);
HRESULT SafeArrayDestroy(SAFEARRAY* array);  // clears VARIANT and BSTR elements
HRESULT SafeArrayLock(SAFEARRAY* array);
HRESULT SafeArrayUnlock(SAFEARRAY* array);
HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* index, void* value);
HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* index, void* value);

}  // namespace win
