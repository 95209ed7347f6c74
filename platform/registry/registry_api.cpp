// The A and W functions: one implementation over the UTF-8 handle layer,
// with a text form per width (names, sizes in characters, string data).
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/codepage.h"
#include "platform/registry/core.h"
#include "platform/registry/registry.h"
#include "platform/winerror.h"

namespace win {

namespace {

using reg::IsStringType;
using reg::StoredValue;

// Narrow text in the ANSI code page; string data as narrow bytes.
struct Narrow {
  using Char = char;
  using String = std::string;
  // A null pointer becomes the empty UTF-8 name, which the handle layer reads as the key itself or
  // the default value; other text is converted from the ANSI code page.
  static std::string ToUtf8(const char* text) { return text ? AnsiToUtf8(text) : std::string(); }
  static String FromUtf8(const std::string& utf8) { return Utf8ToAnsi(utf8); }
  static size_t Length(const char* text) { return text ? std::strlen(text) : 0; }
  // Non-string types and strings stored by an A call pass through unchanged; a wide-stored string
  // is split into UTF-16 units, two bytes each (a trailing odd byte is not copied), and passed to
  // FromWide.
  static std::string Data(const StoredValue& v) {
    if (!IsStringType(v.type) || !v.wide) return v.data;
    std::u16string wide(v.data.size() / 2, u'\0');
    std::memcpy(wide.data(), v.data.data(), wide.size() * 2);
    return FromWide(wide);
  }
  // A null data pointer stores no bytes whatever size says; wide stays false, so string bytes are
  // kept as narrow code-page text.
  static StoredValue Store(DWORD type, const BYTE* data, DWORD size) {
    return {type, std::string(reinterpret_cast<const char*>(data), data ? size : 0), false};
  }
};

// UTF-16 text; string data as UTF-16LE bytes.
struct Wide {
  using Char = char16_t;
  using String = std::u16string;
  static std::string ToUtf8(const char16_t* text) { return text ? WideToUtf8(text) : std::string(); }
  static String FromUtf8(const std::string& utf8) { return Utf8ToWide(utf8); }
  static size_t Length(const char16_t* text) { return WideLength(text); }
  // The mirror of Narrow::Data: only a narrow-stored string is converted, through ToWide, and
  // handed out as two bytes per UTF-16 unit.
  static std::string Data(const StoredValue& v) {
    if (!IsStringType(v.type) || v.wide) return v.data;
    std::u16string wide = ToWide(v.data);
    return std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  }
  // Only string types are marked wide, so REG_BINARY or REG_DWORD written through a W call reads
  // back byte for byte through an A call.
  static StoredValue Store(DWORD type, const BYTE* data, DWORD size) {
    return {type, std::string(reinterpret_cast<const char*>(data), data ? size : 0), IsStringType(type)};
  }
};

// Hands data out as Windows does: no buffer stores the size; a short buffer
// stores the size and answers 234.
LSTATUS CopyData(const std::string& bytes, LPBYTE data, LPDWORD size) {
  // A buffer without a size pointer is refused; with no size pointer and no buffer there is
  // nothing to report.
  if (data && !size) return ERROR_INVALID_PARAMETER;
  if (!size) return ERROR_SUCCESS;
  // The room is read before *size is overwritten with the needed size: with 10 bytes of data and
  // *size 4, *size becomes 10 and 234 is answered.
  DWORD room = *size;
  *size = static_cast<DWORD>(bytes.size());
  if (!data) return ERROR_SUCCESS;
  if (room < bytes.size()) return ERROR_MORE_DATA;
  std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

// Hands a name out: *count holds the room in characters with the NUL and
// receives the length without it.
template <typename T>
LSTATUS CopyName(const typename T::String& name, typename T::Char* out, LPDWORD count) {
  // Unlike CopyData, a short buffer leaves *count untouched: a 5-character name needs *count of at
  // least 6, else 234.
  if (!out || !count) return ERROR_INVALID_PARAMETER;
  if (name.size() + 1 > *count) return ERROR_MORE_DATA;
  std::copy(name.begin(), name.end(), out);
  out[name.size()] = 0;
  *count = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

template <typename T>
LSTATUS OpenKeyEx(HKEY key, const typename T::Char* sub, REGSAM sam, PHKEY result) {
  return reg::OpenKey(key, T::ToUtf8(sub), sam, result);
}

template <typename T>
LSTATUS CreateKeyEx(HKEY key, const typename T::Char* sub, const typename T::Char* keyClass, REGSAM sam,
                    const void* security, PHKEY result, LPDWORD disposition) {
  // Any security attributes are refused with 87 before the key is touched.
  if (security) return ERROR_INVALID_PARAMETER;  // access is the hive file's
  return reg::CreateKey(key, T::ToUtf8(sub), T::ToUtf8(keyClass), sam, result, disposition);
}

template <typename T>
LSTATUS QueryValueEx(HKEY key, const typename T::Char* name, LPDWORD type, LPBYTE data, LPDWORD size) {
  // Checked before the lookup, so a buffer without a size pointer answers 87 even for a missing
  // value.
  if (data && !size) return ERROR_INVALID_PARAMETER;
  StoredValue value;
  LSTATUS status = reg::QueryValue(key, T::ToUtf8(name), &value);
  if (status != ERROR_SUCCESS) return status;
  // The type is stored even when the data copy then answers 234.
  if (type) *type = value.type;
  return CopyData(T::Data(value), data, size);
}

template <typename T>
LSTATUS SetValueEx(HKEY key, const typename T::Char* name, DWORD type, const BYTE* data, DWORD size) {
  // A null buffer with a non-zero size answers ERROR_NOACCESS; a null buffer with size 0 stores an
  // empty value.
  if (!data && size) return ERROR_NOACCESS;
  return reg::SetValue(key, T::ToUtf8(name), T::Store(type, data, size));
}

// The default value of a sub-key, as REG_SZ text.
template <typename T>
LSTATUS QueryDefault(HKEY key, const typename T::Char* sub, typename T::Char* data, LONG* size) {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  HKEY opened = key;
  LSTATUS status = ERROR_SUCCESS;
  // A sub-key is opened only for a non-empty name, and that handle is closed right after the read
  // so no path leaks it.
  bool own = sub && *sub;
  if (own && (status = OpenKeyEx<T>(key, sub, KEY_QUERY_VALUE, &opened)) != ERROR_SUCCESS) return status;
  StoredValue value;
  status = reg::QueryValue(opened, "", &value);
  if (own) reg::CloseKey(opened);
  // A missing default value reads as one NUL character of the caller's width, flagged narrow, so
  // the copy below still goes through T::Data.
  if (status == ERROR_FILE_NOT_FOUND) {
    value = {REG_SZ, std::string(sizeof(typename T::Char), '\0'), false};  // no default value reads as ""
    status = ERROR_SUCCESS;
  } else if (status == ERROR_SUCCESS && value.type != REG_SZ) {
    status = ERROR_INVALID_DATA;
  }
  if (status != ERROR_SUCCESS) return status;
  // The caller's size is a LONG while CopyData works on a DWORD, so it goes through room and is
  // written back after the copy.
  DWORD room = size ? static_cast<DWORD>(*size) : 0;
  status = CopyData(T::Data(value), reinterpret_cast<LPBYTE>(data), size ? &room : nullptr);
  if (size) *size = static_cast<LONG>(room);
  return status;
}

template <typename T>
LSTATUS SetDefault(HKEY key, const typename T::Char* sub, DWORD type, const typename T::Char* text) {
  // Only REG_SZ with a text is accepted; cbData never reaches here.
  if (type != REG_SZ || !text) return ERROR_INVALID_PARAMETER;
  HKEY opened = key;
  LSTATUS status = ERROR_SUCCESS;
  bool own = sub && *sub;
  // The sub-key is created when missing, with just KEY_SET_VALUE on the temporary handle.
  if (own && (status = CreateKeyEx<T>(key, sub, nullptr, KEY_SET_VALUE, nullptr, &opened, nullptr)) != ERROR_SUCCESS)
    return status;
  // The byte count covers the NUL: "abc" is 4 bytes through the A form and 8 through the W form.
  DWORD bytes = static_cast<DWORD>((T::Length(text) + 1) * sizeof(typename T::Char));
  status = SetValueEx<T>(opened, nullptr, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
  if (own) reg::CloseKey(opened);
  return status;
}

template <typename T>
LSTATUS EnumKeyEx(HKEY key, DWORD index, typename T::Char* name, LPDWORD count, typename T::Char* keyClass,
                  LPDWORD classCount, void* lastWrite) {
  // The name is handed out before anything else, so a short name buffer answers 234 with class and
  // time untouched.
  std::string utf8;
  LSTATUS status = reg::EnumKey(key, index, &utf8);
  if (status != ERROR_SUCCESS) return status;
  if ((status = CopyName<T>(T::FromUtf8(utf8), name, count)) != ERROR_SUCCESS) return status;
  // No class is reported: a class buffer with room gets an empty string and a length of 0.
  if (keyClass && classCount && *classCount > 0) {
    keyClass[0] = 0;
    *classCount = 0;
  }
  // The last-write time is always zero, written as eight bytes.
  if (lastWrite) std::memset(lastWrite, 0, 8);
  return ERROR_SUCCESS;
}

template <typename T>
LSTATUS EnumValue(HKEY key, DWORD index, typename T::Char* name, LPDWORD count, LPDWORD type, LPBYTE data,
                  LPDWORD size) {
  // The name is copied before the data, so a short name buffer answers 234 without storing the
  // type or the data size.
  if (data && !size) return ERROR_INVALID_PARAMETER;
  std::string utf8;
  StoredValue value;
  LSTATUS status = reg::EnumValue(key, index, &utf8, &value);
  if (status != ERROR_SUCCESS) return status;
  if ((status = CopyName<T>(T::FromUtf8(utf8), name, count)) != ERROR_SUCCESS) return status;
  if (type) *type = value.type;
  return CopyData(T::Data(value), data, size);
}

template <typename T>
LSTATUS QueryInfoKey(HKEY key, LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD values, LPDWORD maxValueNameLen,
                     LPDWORD maxValueLen) {
  std::vector<std::string> keyNames;
  std::vector<std::pair<std::string, StoredValue>> valueList;
  LSTATUS status = reg::ListKey(key, &keyNames, &valueList);
  if (status != ERROR_SUCCESS) return status;
  DWORD keyLen = 0, nameLen = 0, dataLen = 0;
  // Lengths are measured after conversion to the caller's width, in ANSI bytes or UTF-16 units,
  // and data sizes through T::Data, so they match what a query of the same width returns.
  for (const std::string& name : keyNames)
    keyLen = std::max<DWORD>(keyLen, static_cast<DWORD>(T::FromUtf8(name).size()));
  for (const auto& [name, value] : valueList) {
    nameLen = std::max<DWORD>(nameLen, static_cast<DWORD>(T::FromUtf8(name).size()));
    dataLen = std::max<DWORD>(dataLen, static_cast<DWORD>(T::Data(value).size()));
  }
  // Every output is optional; counts come from the one listing taken by ListKey.
  if (subKeys) *subKeys = static_cast<DWORD>(keyNames.size());
  if (maxSubKeyLen) *maxSubKeyLen = keyLen;
  if (values) *values = static_cast<DWORD>(valueList.size());
  if (maxValueNameLen) *maxValueNameLen = nameLen;
  if (maxValueLen) *maxValueLen = dataLen;
  return ERROR_SUCCESS;
}

}  // namespace

LSTATUS RegCloseKey(HKEY hKey) { return reg::CloseKey(hKey); }

// ---- A forms ----

LSTATUS RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  // Without a rights parameter the handle asks for MAXIMUM_ALLOWED.
  return OpenKeyEx<Narrow>(hKey, lpSubKey, MAXIMUM_ALLOWED, phkResult);
}
// ulOptions is ignored.
LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  return OpenKeyEx<Narrow>(hKey, lpSubKey, samDesired, phkResult);
}
LSTATUS RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  // No class is stored and the disposition is not reported.
  return CreateKeyEx<Narrow>(hKey, lpSubKey, nullptr, MAXIMUM_ALLOWED, nullptr, phkResult, nullptr);
}
LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR lpClass, DWORD, REGSAM samDesired,
                        const void* lpSecurityAttributes, PHKEY phkResult, LPDWORD lpdwDisposition) {
  return CreateKeyEx<Narrow>(hKey, lpSubKey, lpClass, samDesired, lpSecurityAttributes, phkResult, lpdwDisposition);
}
LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  // A null sub-key is refused with 87, whereas the other calls read null as the empty path.
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  return reg::DeleteKey(hKey, Narrow::ToUtf8(lpSubKey));
}
LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  // A null name deletes the default value.
  return reg::DeleteValue(hKey, Narrow::ToUtf8(lpValueName));
}
LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  return QueryValueEx<Narrow>(hKey, lpValueName, lpType, lpData, lpcbData);
}
LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  return SetValueEx<Narrow>(hKey, lpValueName, dwType, lpData, cbData);
}
LSTATUS RegQueryValueA(HKEY hKey, LPCSTR lpSubKey, LPSTR lpData, LONG* lpcbData) {
  return QueryDefault<Narrow>(hKey, lpSubKey, lpData, lpcbData);
}
// cbData is ignored; the text's own length plus its NUL is stored.
LSTATUS RegSetValueA(HKEY hKey, LPCSTR lpSubKey, DWORD dwType, LPCSTR lpData, DWORD) {
  return SetDefault<Narrow>(hKey, lpSubKey, dwType, lpData);
}
LSTATUS RegEnumKeyA(HKEY hKey, DWORD dwIndex, LPSTR lpName, DWORD cchName) {
  // cchName is passed by address of the parameter itself, so the name length CopyName writes back
  // goes nowhere.
  return EnumKeyEx<Narrow>(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr);
}
LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData) {
  // lpReserved is not checked.
  return EnumValue<Narrow>(hKey, dwIndex, lpValueName, lpcchValueName, lpType, lpData, lpcbData);
}
LSTATUS RegQueryInfoKeyA(HKEY hKey, LPDWORD lpcSubKeys, LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen) {
  // Lengths are in ANSI bytes.
  return QueryInfoKey<Narrow>(hKey, lpcSubKeys, lpcbMaxSubKeyLen, lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen);
}

// ---- W forms ----

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
  // ulOptions is ignored as in the A form.
  return OpenKeyEx<Wide>(hKey, lpSubKey, samDesired, phkResult);
}
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  // String data comes out as UTF-16LE bytes whichever width wrote it.
  return QueryValueEx<Wide>(hKey, lpValueName, lpType, lpData, lpcbData);
}
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  // String data given here is stored as UTF-16LE and flagged wide.
  return SetValueEx<Wide>(hKey, lpValueName, dwType, lpData, cbData);
}
LSTATUS RegEnumKeyW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD cchName) {
  // The written-back length is discarded, as in RegEnumKeyA.
  return EnumKeyEx<Wide>(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr);
}

}  // namespace win
