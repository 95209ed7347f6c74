#include "platform/codepage.h"

#include <iconv.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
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
  // Back from wide text, in pages of 256 characters: fromWidePages[pageOf[c >> 8]]
  // holds the byte of each character c of that page. Page 0 is all '?', the
  // page of every character the code page cannot hold.
  std::array<uint16_t, 256> pageOf{};
  std::vector<std::array<uint8_t, 256>> fromWidePages;
  // Characters U+0000..U+007F are written as the bytes of the same value.
  bool asciiKept = false;

  void SetByte(char16_t ch, uint8_t byte) {
    uint16_t& page = pageOf[ch >> 8];
    if (page == 0) {
      page = static_cast<uint16_t>(fromWidePages.size());
      fromWidePages.push_back(fromWidePages.front());
    }
    fromWidePages[page][ch & 0xFF] = byte;
  }
};

// The byte of a character in a single-byte code page, '?' when it has none.
class SingleByteWriter {
 public:
  explicit SingleByteWriter(const CodePageTable& table)
      : _pageOf(table.pageOf.data()), _pages(table.fromWidePages.data()) {}
  char operator()(char16_t ch) const { return static_cast<char>(_pages[_pageOf[ch >> 8]][ch & 0xFF]); }

 private:
  const uint16_t* _pageOf;
  const std::array<uint8_t, 256>* _pages;
};

std::shared_ptr<const CodePageTable> BuildTable(UINT codePage) {
  auto table = std::make_shared<CodePageTable>();
  table->fromWidePages.emplace_back().fill('?');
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
      if (defined[b] == definedPass) table->SetByte(table->toWide[b], static_cast<uint8_t>(b));
  table->asciiKept = true;
  for (int c = 0; c < 0x80; ++c) table->asciiKept = table->asciiKept && table->fromWidePages[table->pageOf[0]][c] == c;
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

// Decodes the UTF-8 sequence at bytes[i] (not ASCII) and hands its UTF-16
// units to emit: a character above U+FFFF as its surrogate pair; a byte that
// does not begin a well-formed sequence (truncated, overlong, a surrogate,
// above U+10FFFF) as U+FFFD, decoding going on at the next byte. Returns
// where the next sequence begins.
template <typename Emit>
inline size_t DecodeUtf8Sequence(const uint8_t* bytes, size_t size, size_t i, Emit&& emit) {
  uint8_t c = bytes[i];
  int extra = (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  bool good = extra > 0 && size - i > static_cast<size_t>(extra);
  char32_t cp = good ? (c & (0x3F >> extra)) : 0;
  for (int k = 1; good && k <= extra; ++k) {
    uint8_t cc = bytes[i + k];
    good = (cc & 0xC0) == 0x80;
    cp = (cp << 6) | (cc & 0x3F);
  }
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (!good || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    emit(u'\uFFFD');
    return i + 1;
  }
  if (cp >= 0x10000) {
    cp -= 0x10000;
    emit(static_cast<char16_t>(0xD800 + (cp >> 10)));
    emit(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    emit(static_cast<char16_t>(cp));
  }
  return i + extra + 1;
}

// Length of the run of ASCII bytes at the front of bytes, eight a step.
size_t AsciiRun(const uint8_t* bytes, size_t size) {
  size_t n = 0;
  for (uint64_t word; n + sizeof word <= size; n += sizeof word) {
    std::memcpy(&word, bytes + n, sizeof word);
    if (word & 0x8080808080808080ull) break;
  }
  while (n < size && bytes[n] < 0x80) ++n;
  return n;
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

// The table of a code page; that of 1252 for a code page iconv does not know.
std::shared_ptr<const CodePageTable> UsableTable(UINT codePage) {
  auto table = TableFor(codePage);
  return table->valid ? table : TableFor(1252);
}

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// Wide text to a multi-byte code page through one converter. Each character
// converts as it would alone: one the code page cannot hold becomes '?', and
// so does each half of a surrogate pair (a pair is never joined into one
// character). The converters of these code pages keep no shift state, so the
// runs between such characters go through in one call each.
std::string FromWideMultiByte(std::u16string_view text, UINT codePage) {
  iconv_t cd = iconv_open(IconvName(codePage).c_str(), "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text.size(), '?');
  std::string out(text.size() * 2 + 16, '\0');
  size_t used = 0;
  // One iconv call into what is left of out; false with errno on failure.
  auto convert = [&out, &used, cd](char** in, size_t* inLeft) {
    if (out.size() - used < 16) out.resize(out.size() * 2);
    char* outPtr = out.data() + used;
    size_t outLeft = out.size() - used;
    const size_t rc = iconv(cd, in, inLeft, &outPtr, &outLeft);
    used = static_cast<size_t>(outPtr - out.data());
    return rc != static_cast<size_t>(-1);
  };
  for (size_t i = 0; i < text.size();) {
    if (IsSurrogate(text[i])) {
      if (used == out.size()) out.resize(out.size() * 2);
      out[used++] = '?';
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !IsSurrogate(text[end])) ++end;
    char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data() + i));
    size_t inLeft = (end - i) * sizeof(char16_t);
    while (inLeft > 0) {
      if (convert(&in, &inLeft) || errno == E2BIG) continue;
      // The character at `in` has no bytes here: '?', and on after it with
      // the converter as a fresh one is.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (used == out.size()) out.resize(out.size() * 2);
      out[used++] = '?';
      in += sizeof(char16_t);
      inLeft -= sizeof(char16_t);
    }
    while (!convert(nullptr, nullptr) && errno == E2BIG) {
    }
    i = end;
  }
  iconv_close(cd);
  out.resize(used);
  return out;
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
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto append = [&out](char16_t unit) { out.push_back(unit); };
  for (size_t i = 0; i < text.size();) {
    if (bytes[i] < 0x80)
      out.push_back(bytes[i++]);
    else
      i = DecodeUtf8Sequence(bytes, text.size(), i, append);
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
  auto table = UsableTable(codePage);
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
  auto table = UsableTable(codePage);
  if (!table->singleByte) return FromWideMultiByte(text, codePage);
  const SingleByteWriter byteOf(*table);
  std::string out(text.size(), '\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = byteOf(text[i]);
  return out;
}

std::string AnsiToUtf8(std::string_view text, UINT codePage) { return WideToUtf8(ToWide(text, codePage)); }

std::string Utf8ToAnsi(std::string_view text, UINT codePage) {
  codePage = Resolve(codePage);
  auto table = codePage == CP_UTF8 ? nullptr : UsableTable(codePage);
  if (!table || !table->singleByte) return FromWide(Utf8ToWide(text), codePage);
  // One pass, no wide text between: each UTF-16 unit of the text goes to its
  // byte as FromWide would take it. There are never more units than bytes.
  const SingleByteWriter byteOf(*table);
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  std::string out(text.size(), '\0');
  char* next = out.data();
  const auto put = [&next, &byteOf](char16_t unit) { *next++ = byteOf(unit); };
  for (size_t i = 0; i < text.size();) {
    const size_t ascii = AsciiRun(bytes + i, text.size() - i);
    if (table->asciiKept) {
      std::memcpy(next, bytes + i, ascii);
      next += ascii;
    } else {
      for (size_t k = 0; k < ascii; ++k) put(bytes[i + k]);
    }
    i += ascii;
    if (i < text.size()) i = DecodeUtf8Sequence(bytes, text.size(), i, put);
  }
  out.resize(static_cast<size_t>(next - out.data()));
  return out;
}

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
