#include "platform/codepage.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/settings.h"
#include "platform/winerror.h"

namespace win {

namespace {

constexpr UINT kDefaultAnsiCodePage = 1252;

// 0 until the setting was read or SetACP chose a code page.
std::atomic<UINT> g_ansiCodePage{0};

// OEM code page that Windows pairs with each ANSI code page.
UINT OemFor(UINT ansi) {
  switch (ansi) {
    case 1250: return 852;
    case 1251: return 866;
    case 1253: return 737;
    case 1254: return 857;
    case 1255: return 862;
    case 1256: return 720;
    case 1257: return 775;
    case 874: return 874;
    case 932: return 932;
    case 936: return 936;
    case 949: return 949;
    case 950: return 950;
    default: return 850;
  }
}

UINT Resolve(UINT codePage) {
  if (codePage == CP_ACP) return GetACP();
  if (codePage == CP_OEMCP) return GetOEMCP();
  return codePage;
}

std::string IconvName(UINT codePage) {
  if (codePage == CP_UTF8) return "UTF-8";
  return "CP" + std::to_string(codePage);
}

// One iconv conversion of a whole buffer; false on any error.
bool IconvAll(const std::string& from, const std::string& to, std::string_view in, std::string& out) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.assign(in.size() * 4 + 16, '\0');
  char* inPtr = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* outPtr = out.data();
  size_t outLeft = out.size();
  size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  bool ok = rc != static_cast<size_t>(-1) && inLeft == 0;
  if (ok) {
    rc = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    ok = rc != static_cast<size_t>(-1);
  }
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return ok;
}

// A code page as tables. Single-byte code pages convert through the tables;
// multi-byte ones (932, 936, 949, 950) through iconv directly.
struct CodePageTable {
  bool valid = false;
  bool singleByte = true;
  std::array<char16_t, 256> toWide{};
  std::unordered_map<char16_t, uint8_t> fromWide;
};

std::shared_ptr<const CodePageTable> BuildTable(UINT codePage) {
  auto table = std::make_shared<CodePageTable>();
  iconv_t cd = iconv_open("UTF-16LE", IconvName(codePage).c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return table;
  table->valid = true;
  std::array<bool, 256> defined{};
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char out[8];
    char* inPtr = &in;
    size_t inLeft = 1;
    char* outPtr = out;
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (rc == static_cast<size_t>(-1) && errno == EINVAL) {
      table->singleByte = false;  // a lead byte: this is a multi-byte code page
    } else if (rc != static_cast<size_t>(-1)) {
      // Flush: for 1255 and 1258 the converter holds a base letter back,
      // waiting for a combining mark to compose it with.
      rc = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    }
    size_t produced = sizeof out - outLeft;
    char16_t ch = static_cast<char16_t>(b);  // undefined bytes keep their value
    defined[b] = rc != static_cast<size_t>(-1) && produced == 2;
    if (defined[b]) {
      ch = static_cast<char16_t>(static_cast<uint8_t>(out[0]) | (static_cast<uint8_t>(out[1]) << 8));
    }
    table->toWide[b] = ch;
  }
  iconv_close(cd);
  // Back from wide text: a character the code page defines goes to its own
  // byte, even where an undefined byte kept the same value (0xD5 and 0xE5 of
  // 857 both read as U+00D5; U+00D5 is written 0xE5). Otherwise the lowest byte.
  for (bool definedPass : {false, true})
    for (int b = 255; b >= 0; --b)
      if (defined[b] == definedPass) table->fromWide[table->toWide[b]] = static_cast<uint8_t>(b);
  return table;
}

std::shared_ptr<const CodePageTable> TableFor(UINT codePage) {
  static std::mutex lock;
  static std::map<UINT, std::shared_ptr<const CodePageTable>> tables;
  std::lock_guard<std::mutex> guard(lock);
  auto it = tables.find(codePage);
  if (it != tables.end()) return it->second;
  auto table = BuildTable(codePage);
  tables.emplace(codePage, table);
  return table;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(cp));
  }
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

UINT GetACP() {
  UINT cp = g_ansiCodePage.load(std::memory_order_acquire);
  if (cp != 0) return cp;
  // The "AnsiCodePage" setting, read once. The registry reads DWORD settings
  // without the code page, so this cannot come back here.
  static std::once_flag once;
  std::call_once(once, [] {
    UINT chosen = kDefaultAnsiCodePage;
    if (auto setting = ReadSettingDword("AnsiCodePage"); setting && *setting != CP_ACP && *setting != CP_OEMCP &&
                                                          IsValidCodePage(*setting))
      chosen = *setting;
    UINT unset = 0;
    g_ansiCodePage.compare_exchange_strong(unset, chosen, std::memory_order_acq_rel);
  });
  return g_ansiCodePage.load(std::memory_order_acquire);
}

UINT GetOEMCP() { return OemFor(GetACP()); }

void SetACP(UINT codePage) {
  if (codePage != CP_ACP && codePage != CP_OEMCP && IsValidCodePage(codePage))
    g_ansiCodePage.store(codePage, std::memory_order_release);
}

bool IsValidCodePage(UINT codePage) {
  if (codePage == CP_UTF8) return true;
  return TableFor(codePage)->valid;
}

std::u16string Utf8ToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    bool good = extra > 0 && text.size() - i > static_cast<size_t>(extra);
    char32_t cp = good ? (c & (0x3F >> extra)) : 0;
    for (int k = 1; good && k <= extra; ++k) {
      uint8_t cc = static_cast<uint8_t>(text[i + k]);
      good = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (!good || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    AppendUtf16(out, cp);
    i += extra + 1;
  }
  return out;
}

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    AppendUtf8(out, cp);
  }
  return out;
}

std::u16string ToWide(std::string_view text, UINT codePage) {
  codePage = Resolve(codePage);
  if (codePage == CP_UTF8) return Utf8ToWide(text);
  auto table = TableFor(codePage);
  if (!table->valid) table = TableFor(1252);
  if (table->singleByte) {
    std::u16string out(text.size(), u'\0');
    for (size_t i = 0; i < text.size(); ++i) out[i] = table->toWide[static_cast<uint8_t>(text[i])];
    return out;
  }
  std::string raw;
  if (!IconvAll(IconvName(codePage), "UTF-16LE", text, raw)) {
    // Keep what converts: fall back byte by byte with '?' for broken sequences.
    std::u16string out;
    for (char c : text) out.push_back(static_cast<uint8_t>(c) < 0x80 ? static_cast<char16_t>(c) : u'?');
    return out;
  }
  std::u16string out(raw.size() / 2, u'\0');
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<char16_t>(static_cast<uint8_t>(raw[2 * i]) | (static_cast<uint8_t>(raw[2 * i + 1]) << 8));
  return out;
}

std::string FromWide(std::u16string_view text, UINT codePage) {
  codePage = Resolve(codePage);
  if (codePage == CP_UTF8) return WideToUtf8(text);
  auto table = TableFor(codePage);
  if (!table->valid) table = TableFor(1252);
  if (table->singleByte) {
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
      auto it = table->fromWide.find(text[i]);
      out[i] = it == table->fromWide.end() ? '?' : static_cast<char>(it->second);
    }
    return out;
  }
  std::string out;
  for (char16_t ch : text) {
    std::string in(reinterpret_cast<const char*>(&ch), 2);
    std::string piece;
    if (IconvAll("UTF-16LE", IconvName(codePage), in, piece))
      out += piece;
    else
      out += '?';
  }
  return out;
}

std::string AnsiToUtf8(std::string_view text, UINT codePage) { return WideToUtf8(ToWide(text, codePage)); }

std::string Utf8ToAnsi(std::string_view text, UINT codePage) { return FromWide(Utf8ToWide(text), codePage); }

size_t WideLength(const WCHAR* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

int MultiByteToWideChar(UINT codePage, DWORD, const char* src, int srcLen, WCHAR* dst, int dstLen) {
  if (!src || dstLen < 0 || (dstLen > 0 && !dst) || srcLen == 0 || srcLen < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = srcLen == -1 ? std::char_traits<char>::length(src) + 1 : static_cast<size_t>(srcLen);
  std::u16string wide = ToWide(std::string_view(src, n), codePage);
  if (dstLen == 0) return static_cast<int>(wide.size());
  if (wide.size() > static_cast<size_t>(dstLen)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(wide.begin(), wide.end(), dst);
  return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD, const WCHAR* src, int srcLen, char* dst, int dstLen,
                        const char* defaultChar, BOOL* usedDefault) {
  if (!src || dstLen < 0 || (dstLen > 0 && !dst) || srcLen == 0 || srcLen < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = srcLen == -1 ? WideLength(src) + 1 : static_cast<size_t>(srcLen);
  std::u16string_view in(src, n);
  std::string narrow = FromWide(in, codePage);
  if (usedDefault || (defaultChar && *defaultChar != '?')) {
    // Find the characters that did not convert by converting back.
    std::u16string back = ToWide(narrow, codePage);
    bool used = false;
    if (back.size() == in.size()) {
      for (size_t i = 0; i < in.size(); ++i) {
        if (back[i] != in[i]) {
          used = true;
          if (defaultChar) narrow[i] = *defaultChar;
        }
      }
    }
    if (usedDefault) *usedDefault = used ? TRUE : FALSE;
  }
  if (dstLen == 0) return static_cast<int>(narrow.size());
  if (narrow.size() > static_cast<size_t>(dstLen)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(narrow.begin(), narrow.end(), dst);
  return static_cast<int>(narrow.size());
}

}  // namespace win
