/*
 * Holds the runtime configuration in six per-type hash tables behind one mutex, in a single
 * process-wide instance. Program-side setters and finders normalise each name before taking the
 * lock. The static call-backs instead convert the name from the library's code page and look it up
 * unchanged, so they find only names already stored in normalised form. String answers to the
 * library go back into that code page, in a per-thread buffer.
 */
#include "runtime/runtimeconfig.h"

#include "util/log.h"

namespace {

bool IsTrailingSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Upper case as the Windows name rules see it, for the scripts a name may
// plausibly use (Latin, Greek, Cyrillic); other characters stay as they are.
char16_t UpperCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return c - 0x20;
  if (c < 0x80) return c;
  // Latin-1 lower-case letters move down by 0x20, e.g. 0xE9 to 0xC9, while 0xF7 stays.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // In this block the cases alternate in pairs. Mostly upper is even, e.g. 0x101 maps to 0x100. In
  // 0x139–0x148 and 0x179–0x17E upper is odd, so 0x13A maps to 0x139. 0x131, 0x138 and 0x149 are
  // returned as they are.
  if (c >= 0x100 && c <= 0x17F && c != 0x131 && c != 0x138 && c != 0x149) {
    bool oddLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddLower ? (c % 2 == 0) : (c % 2 == 1)) return c - 1;
    return c;
  }
  // Greek small letters move down by 0x20; 0x3C2 is skipped and stays.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  // The Cyrillic letters 0x450–0x45F have their capitals 0x50 lower, at 0x400–0x40F.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// The text handed to the library by ACGetValueString stays valid until the
// next hit on the same thread, whatever other threads look up.
thread_local std::string t_stringResult;

}  // namespace

RunTimeConfig& RunTimeConfig::Instance() {
  static RunTimeConfig store;
  return store;
}

std::string RunTimeConfig::NormaliseName(std::string_view name) {
  while (!name.empty() && IsTrailingSpace(name.back())) name.remove_suffix(1);
  std::u16string wide = win::Utf8ToWide(name);
  for (char16_t& c : wide) c = UpperCase(c);
  return win::WideToUtf8(wide);
}

template <typename T>
bool RunTimeConfig::Set(std::unordered_map<std::string, T>& table, std::string_view name, T value, bool onlyIfAbsent) {
  std::string key = NormaliseName(name);
  std::lock_guard<std::mutex> guard(_lock);
  // emplace leaves an existing entry untouched, which is how onlyIfAbsent keeps the value stored
  // first.
  if (onlyIfAbsent)
    table.emplace(std::move(key), std::move(value));
  else
    table.insert_or_assign(std::move(key), std::move(value));
  return true;
}

template <typename T>
std::optional<T> RunTimeConfig::FindExact(const std::unordered_map<std::string, T>& table, const std::string& name) {
  std::lock_guard<std::mutex> guard(_lock);
  auto it = table.find(name);
  if (it == table.end()) return std::nullopt;
  // The value is copied out while the lock is held, so callers never read an entry another thread
  // is changing.
  return it->second;
}

bool RunTimeConfig::SetValueBool(std::string_view name, uint8_t value, bool onlyIfAbsent) {
  return Set(_bools, name, value, onlyIfAbsent);
}
bool RunTimeConfig::SetValueShort(std::string_view name, int16_t value, bool onlyIfAbsent) {
  return Set(_shorts, name, value, onlyIfAbsent);
}
bool RunTimeConfig::SetValueByte(std::string_view name, uint8_t value, bool onlyIfAbsent) {
  return Set(_bytes, name, value, onlyIfAbsent);
}
bool RunTimeConfig::SetValueInt(std::string_view name, int32_t value, bool onlyIfAbsent) {
  return Set(_ints, name, value, onlyIfAbsent);
}
bool RunTimeConfig::SetValueLong(std::string_view name, int32_t value, bool onlyIfAbsent) {
  // The 32-bit argument is widened to 64 bits, so -1 is stored as a 64-bit -1.
  return Set(_longs, name, static_cast<int64_t>(value), onlyIfAbsent);
}

bool RunTimeConfig::SetValueString(std::string_view name, std::string_view value, bool onlyIfAbsent) {
  // Only the exact lower-case text "null" means removal; "NULL" is stored as an ordinary string.
  if (value == "null") {
    if (!onlyIfAbsent) {
      std::string key = NormaliseName(name);
      std::lock_guard<std::mutex> guard(_lock);
      _strings.erase(key);
    }
    return true;
  }
  return Set(_strings, name, std::string(value), onlyIfAbsent);
}

int32_t RunTimeConfig::GetValueInt(std::string_view name) { return FindInt(name).value_or(0); }

std::optional<uint8_t> RunTimeConfig::FindBool(std::string_view name) { return FindExact(_bools, NormaliseName(name)); }
std::optional<std::string> RunTimeConfig::FindString(std::string_view name) {
  return FindExact(_strings, NormaliseName(name));
}
std::optional<uint8_t> RunTimeConfig::FindByte(std::string_view name) { return FindExact(_bytes, NormaliseName(name)); }
std::optional<int16_t> RunTimeConfig::FindShort(std::string_view name) {
  return FindExact(_shorts, NormaliseName(name));
}
std::optional<int32_t> RunTimeConfig::FindInt(std::string_view name) { return FindExact(_ints, NormaliseName(name)); }
std::optional<int64_t> RunTimeConfig::FindLong(std::string_view name) { return FindExact(_longs, NormaliseName(name)); }

void RunTimeConfig::WriteDefaults() {
  std::lock_guard<std::mutex> guard(_lock);
  // The keys are written already in normalised form, bypassing NormaliseName, so the call-backs'
  // exact lookups find them.
  _shorts.insert_or_assign("FONT_SIZE_ADJUST", 0);
  _shorts.insert_or_assign("MIN_REC_SIZE", 1);
  _shorts.insert_or_assign("FONT_WIDE_SIZE_ADJUST", 0);
  _strings.insert_or_assign("COBLPFORM", "");
  _strings.insert_or_assign("WINDOW_TITLE", "");
  _bools.insert_or_assign("ECN_2160", 0);
  _bools.insert_or_assign("ECN_2305", 1);
  _bools.insert_or_assign("ECN_QA043", 1);
  _bools.insert_or_assign("FONT_AUTO_ADJUST", 1);
  _bools.insert_or_assign("OLD_ARIAL_DIMENSIONS", 0);
  _bools.insert_or_assign("V43_PRINTER_CELLS", 0);
  _bools.insert_or_assign("WINPRINT_NAMES_ONLY", 0);
}

void RunTimeConfig::SetLibraryCodePage(win::UINT codePage) {
  std::lock_guard<std::mutex> guard(_lock);
  _libraryCodePage = codePage;
}

win::UINT RunTimeConfig::LibraryCodePage() {
  std::lock_guard<std::mutex> guard(_lock);
  return _libraryCodePage;
}

char RunTimeConfig::ACGetValueBool(const char* name, int32_t) {
  RunTimeConfig& store = Instance();
  // A null name becomes an empty key, which finds a value only if one was stored under an empty
  // name.
  std::string key = name ? win::AnsiToUtf8(name, store.LibraryCodePage()) : std::string();
  std::optional<uint8_t> value = store.FindExact(store._bools, key);
  // Any non-zero stored byte is reported as 1.
  int result = value && *value ? 1 : 0;
  VNT_LOG_DEBUG("ACGetValueBool: '%s', %d", key.c_str(), result);
  return static_cast<char>(result);
}

int16_t RunTimeConfig::ACGetValueShort(const char* name, int32_t) {
  RunTimeConfig& store = Instance();
  std::string key = name ? win::AnsiToUtf8(name, store.LibraryCodePage()) : std::string();
  int16_t result = store.FindExact(store._shorts, key).value_or(0);
  VNT_LOG_DEBUG("ACGetValueShort: '%s', %d", key.c_str(), result);
  return result;
}

const char* RunTimeConfig::ACGetValueString(const char* name, int32_t) {
  RunTimeConfig& store = Instance();
  win::UINT codePage = store.LibraryCodePage();
  std::string key = name ? win::AnsiToUtf8(name, codePage) : std::string();
  std::optional<std::string> value = store.FindExact(store._strings, key);
  if (!value) {
    VNT_LOG_DEBUG("ACGetValueString: '%s', NULL", key.c_str());
    return nullptr;
  }
  VNT_LOG_DEBUG("ACGetValueString: '%s', %s", key.c_str(), value->c_str());
  // Overwriting the thread's buffer here invalidates the pointer this thread got on its previous
  // hit.
  t_stringResult = win::Utf8ToAnsi(*value, codePage);
  return t_stringResult.c_str();
}
