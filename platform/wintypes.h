// Windows-shaped scalar types used where values cross between our binaries or
// reach the browser client. Handles are 32-bit ids in process-wide tables,
// never pointers, so the records that carry them keep their 32-bit layouts.
#pragma once

#include <cstdint>

namespace win {

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using BOOL = int32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using CHAR = char;
using WCHAR = char16_t;  // UTF-16: wchar_t is 32 bits on Linux
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using HANDLE32 = uint32_t;  // raw handle id as it sits in a record

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

}  // namespace win
