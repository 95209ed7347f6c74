// The process-wide store of the COBOL runtime's configuration values.
//
// Six independent tables (bool, string, byte, short, int, 64-bit) keyed by
// normalised names: trailing white space removed, then upper case. The
// configuration service writes the store, every run-time bridge rewrites the
// twelve defaults, and the spooler library reads it through the three
// call-back getters, which look names up exactly as given.
//
// Program text is UTF-8; the string call-back answers in the spooler
// library's code page, because that is what the library reads.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/codepage.h"

class RunTimeConfig {
 public:
  // The one store of the process.
  static RunTimeConfig& Instance();

  // Setters: (name, value, onlyIfAbsent) -> always true. onlyIfAbsent keeps
  // a value already stored under the name.
  bool SetValueBool(std::string_view name, uint8_t value, bool onlyIfAbsent);
  bool SetValueShort(std::string_view name, int16_t value, bool onlyIfAbsent);
  bool SetValueByte(std::string_view name, uint8_t value, bool onlyIfAbsent);
  bool SetValueInt(std::string_view name, int32_t value, bool onlyIfAbsent);
  bool SetValueLong(std::string_view name, int32_t value, bool onlyIfAbsent);  // sign-extended to 64 bits
  // The value "null" (lower case) removes the name, or with onlyIfAbsent
  // does nothing.
  bool SetValueString(std::string_view name, std::string_view value, bool onlyIfAbsent);

  // The int value under the normalised name, 0 when absent.
  int32_t GetValueInt(std::string_view name);

  // Lookups by normalised name; nothing when absent.
  std::optional<uint8_t> FindBool(std::string_view name);
  std::optional<std::string> FindString(std::string_view name);
  std::optional<uint8_t> FindByte(std::string_view name);
  std::optional<int16_t> FindShort(std::string_view name);
  std::optional<int32_t> FindInt(std::string_view name);
  std::optional<int64_t> FindLong(std::string_view name);

  // Writes the twelve built-in defaults, replacing values stored under them.
  void WriteDefaults();

  // The code page of the spooler library's 8-bit text (its A_COBOLCharSet
  // word; CP_ACP until the bridge says otherwise).
  void SetLibraryCodePage(win::UINT codePage);
  win::UINT LibraryCodePage();

  // The call-backs registered with the spooler library. Names are 8-bit text
  // in the library's code page, looked up exactly as given; each writes one
  // debug log line.
  static char ACGetValueBool(const char* name, int32_t ignored);
  static int16_t ACGetValueShort(const char* name, int32_t ignored);
  // The value in the library's code page, NULL when absent. The text lives
  // in a buffer of the calling thread until its next hit.
  static const char* ACGetValueString(const char* name, int32_t ignored);

  // Trailing white space removed, then upper case.
  static std::string NormaliseName(std::string_view name);

 private:
  RunTimeConfig() = default;

  template <typename T>
  bool Set(std::unordered_map<std::string, T>& table, std::string_view name, T value, bool onlyIfAbsent);
  template <typename T>
  std::optional<T> FindExact(const std::unordered_map<std::string, T>& table, const std::string& name);

  std::mutex _lock;
  std::unordered_map<std::string, uint8_t> _bools;
  std::unordered_map<std::string, std::string> _strings;
  std::unordered_map<std::string, uint8_t> _bytes;
  std::unordered_map<std::string, int16_t> _shorts;
  std::unordered_map<std::string, int32_t> _ints;
  std::unordered_map<std::string, int64_t> _longs;
  win::UINT _libraryCodePage = win::CP_ACP;
};
