// The registry of the platform layer: Windows-shaped calls over one SQLite
// database per hive.
//
// Contract (what callers may rely on, as on Windows):
// - Keys are named by backslash paths, compared case-insensitively and stored
//   with the case they were created with. Creating a key creates its missing
//   parents. A trailing backslash is ignored; an empty path names the key
//   itself (and for a predefined root returns the root's own value).
// - Values are typed and stored byte for byte: the A functions store exactly
//   the bytes they are given, the W functions the UTF-16 bytes. String values
//   (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) read through the other width are
//   converted through the ANSI code page. The value named "" (or nullptr) is
//   the key's default value.
// - Status codes are the Windows ones: 0 success, 2 missing key or value,
//   5 access denied (rights of the handle, a read-only hive, deleting a key
//   with sub-keys), 6 unknown handle, 87 bad argument, 161 bad path, 234 more
//   data, 259 no more items, 1018 the handle's key was deleted, 1016 storage
//   failure.
// - Size queries: with no data buffer the needed size is stored and 0 is
//   returned; a buffer too small answers 234 with the needed size stored.
// - Access rights belong to the handle: queries and value enumeration need
//   KEY_QUERY_VALUE, writes KEY_SET_VALUE, creating sub-keys
//   KEY_CREATE_SUB_KEY, sub-key enumeration KEY_ENUMERATE_SUB_KEYS.
// - Sub-keys enumerate in case-insensitive name order, values in creation
//   order (rewriting a value keeps its place).
// - Handles are 32-bit ids below 0x80000000 from one process-wide table; the
//   predefined roots keep their Windows values. Every handle is looked up.
// - All functions are thread-safe; several processes may share the hives.
// - The printer keys (below HKEY_LOCAL_MACHINE, the keys Printers and
//   Providers of Software\Microsoft\Windows NT\CurrentVersion\Print, and
//   everything below them) are computed from CUPS at every call (platform/spooler/
//   printerkeys.h) and never stored: they open for reading only, and
//   writing values or creating or deleting keys there answers 5. A handle
//   on a printer that has gone answers 1018. The keys above them exist and
//   list the way down even where the hive stores none.
//
// Storage (see hive_location.cpp): HKEY_CURRENT_USER and HKEY_USERS live in
// the user hive "hkcu.db" under $XDG_CONFIG_HOME/vntdesktop/ (default
// ~/.config/vntdesktop/); HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT and
// HKEY_CURRENT_CONFIG in the machine hive "hklm.db" under /etc/vntdesktop/.
// VNT_REGISTRY_DIR moves both files into one folder. A hive file is created
// by its first write; a hive that cannot be written answers 5 to writes.
#pragma once

#include <cstdint>

#include "platform/winerror.h"
#include "platform/wintypes.h"

namespace win {

using HKEY = uint32_t;
using PHKEY = HKEY*;
using REGSAM = DWORD;
using LSTATUS = LONG;

constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;
constexpr HKEY HKEY_PERFORMANCE_DATA = 0x80000004u;  // not supported: answers 6
constexpr HKEY HKEY_CURRENT_CONFIG = 0x80000005u;

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

// Access rights.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM DELETE = 0x00010000;
constexpr REGSAM READ_CONTROL = 0x00020000;
constexpr REGSAM WRITE_DAC = 0x00040000;
constexpr REGSAM WRITE_OWNER = 0x00080000;
constexpr REGSAM MAXIMUM_ALLOWED = 0x02000000;
constexpr REGSAM KEY_READ = READ_CONTROL | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY;
constexpr REGSAM KEY_WRITE = READ_CONTROL | KEY_SET_VALUE | KEY_CREATE_SUB_KEY;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0x000F003F;

// Options and dispositions of RegCreateKeyEx.
constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;  // stored like non-volatile keys
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opening and creating. hKey is a predefined root or an open handle.
LSTATUS RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult);
// lpClass is stored; lpSecurityAttributes must be nullptr (access is the
// file's). lpdwDisposition may be nullptr.
LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                        REGSAM samDesired, const void* lpSecurityAttributes, PHKEY phkResult,
                        LPDWORD lpdwDisposition);
LSTATUS RegCloseKey(HKEY hKey);

// Deleting. A key with sub-keys is not deleted (5).
LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);
LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);

// Values. lpType, lpData and lpcbData may each be nullptr as on Windows.
LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData);
// The default value of a sub-key as text: a key without a default value
// reads as "" (one byte). RegSetValueA takes REG_SZ only and stores the text
// with its NUL (cbData is ignored, as on Windows); it creates the sub-key.
LSTATUS RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, LONG* lpcbData);
LSTATUS RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD cbData);

// Enumeration. Name sizes are in characters and include the NUL on input;
// on success *lpcchName is the name's length without the NUL.
LSTATUS RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName);
LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Counts and longest names (in characters, without NUL) and data (bytes);
// any pointer may be nullptr. Needs KEY_QUERY_VALUE and KEY_ENUMERATE_SUB_KEYS.
LSTATUS RegQueryInfoKeyA(HKEY hKey, LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen);

// The W forms the program uses: the same contracts with UTF-16 names and
// string data.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData);
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                       DWORD cbData);
LSTATUS RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName);

// Writes HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\Shell Folders
// from the XDG user folders (user-dirs.dirs, else the xdg-user-dirs defaults
// under $HOME); values already right are left alone. Returns the status of
// the last failing write, else 0.
LSTATUS RegSeedShellFolders();

// Closes the hives and forgets every open handle; the next call opens the
// hives again from the environment (tests that change VNT_REGISTRY_DIR).
void RegResetStorage();

}  // namespace win
