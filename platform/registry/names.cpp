// Name comparison of the registry: names compare by their upper-cased form,
// as Windows compares key and value names.
#include <locale.h>
#include <wctype.h>

#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/registry/hive.h"

namespace win::reg {

namespace {

// Unicode case mapping without depending on the process locale.
locale_t CaseLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

}  // namespace

std::string FoldName(std::string_view name) {
  bool ascii = true;
  std::string out(name);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (ascii) return out;
  std::u16string wide = Utf8ToWide(name);
  for (char16_t& ch : wide) {
    if (ch >= 0xD800 && ch <= 0xDFFF) continue;  // no case outside the basic plane
    wint_t up = towupper_l(static_cast<wint_t>(ch), CaseLocale());
    if (up <= 0xFFFF) ch = static_cast<char16_t>(up);
  }
  return WideToUtf8(wide);
}

size_t CountChars(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace win::reg
