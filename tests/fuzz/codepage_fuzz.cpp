// The code-page conversions: no crash, no read outside, and the round trips
// the platform promises: in a single-byte code page every byte string comes
// back from wide text as the same characters; UTF-8 and UTF-16 conversions are stable after
// one pass; the Windows-shaped calls agree with the plain ones; UTF-8 goes to
// a code page as by way of wide text, and wide text as its units one by one.
//
// Input: a byte choosing the code page, then the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/codepage.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::PrivateProcess();
  return 0;
}

namespace {
constexpr win::UINT kSingleByte[] = {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258,
                                     437, 737,  775,  850,  852,  857,  862,  866};
constexpr win::UINT kMultiByte[] = {932, 936, 949, 950};
constexpr size_t kSingleCount = std::size(kSingleByte);
// Multi-byte text goes back through iconv one character at a time, which is
// slow; short texts reach the same paths.
constexpr size_t kLargestMultiByteText = 512;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Cursor cursor(data, size);
  uint8_t choice = cursor.Byte();
  auto rest = cursor.Rest();
  std::string_view bytes(reinterpret_cast<const char*>(rest.data()), rest.size());

  // UTF-8 -> UTF-16 -> UTF-8 is stable after one pass (malformed input became
  // U+FFFD the first time); UTF-16 read from the bytes likewise.
  std::u16string wide = win::Utf8ToWide(bytes);
  std::string utf8 = win::WideToUtf8(wide);
  if (win::Utf8ToWide(utf8) != wide) std::abort();
  std::u16string units(rest.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) units[i] = static_cast<char16_t>(rest[2 * i] | rest[2 * i + 1] << 8);
  std::string fromUnits = win::WideToUtf8(units);
  if (win::WideToUtf8(win::Utf8ToWide(fromUnits)) != fromUnits) std::abort();

  if (choice < kSingleCount * 12) {
    win::UINT cp = kSingleByte[choice % kSingleCount];
    std::u16string text = win::ToWide(bytes, cp);
    // Bytes -> characters -> bytes gives the same characters (the same bytes,
    // but for an undefined byte whose kept value the page defines elsewhere).
    std::string back = win::FromWide(text, cp);
    if (text.size() != bytes.size() || win::ToWide(back, cp) != text) std::abort();
    if (win::Utf8ToAnsi(win::AnsiToUtf8(bytes, cp), cp) != back) std::abort();
    // UTF-8 straight to the code page, malformed input included, is the
    // same as by way of wide text.
    if (win::Utf8ToAnsi(bytes, cp) != win::FromWide(wide, cp)) std::abort();
    // Wide text the code page cannot hold: one byte per character all the same.
    if (win::FromWide(units, cp).size() != units.size()) std::abort();
    if (!bytes.empty()) {
      std::u16string out(bytes.size(), u'\0');
      int n = win::MultiByteToWideChar(cp, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(),
                                       static_cast<int>(out.size()));
      if (n != static_cast<int>(bytes.size()) || out != text) std::abort();
    }
  } else if (bytes.size() <= kLargestMultiByteText) {
    win::UINT cp = kMultiByte[choice % std::size(kMultiByte)];
    std::u16string text = win::ToWide(bytes, cp);
    std::string back = win::FromWide(text, cp);
    (void)back;
    // A whole text converts as its UTF-16 units would one at a time.
    std::string unitByUnit;
    for (char16_t unit : units) unitByUnit += win::FromWide(std::u16string_view(&unit, 1), cp);
    if (win::FromWide(units, cp) != unitByUnit) std::abort();
    if (win::Utf8ToAnsi(bytes, cp) != win::FromWide(wide, cp)) std::abort();
    if (!units.empty()) {
      int needed = win::WideCharToMultiByte(cp, 0, units.data(), static_cast<int>(units.size()), nullptr, 0,
                                            nullptr, nullptr);
      std::string out(needed > 0 ? needed : 0, '\0');
      win::BOOL used = 0;
      if (needed > 0 && win::WideCharToMultiByte(cp, 0, units.data(), static_cast<int>(units.size()), out.data(),
                                                 needed, "?", &used) != needed)
        std::abort();
    }
  }
  return 0;
}
