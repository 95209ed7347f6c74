/*
 * Upper-cases single characters of the basic plane through a locale built once from C.UTF-8,
 * falling back to C, so the process locale never changes the result; ASCII takes a direct path.
 */
#include "platform/textcase.h"

#include <locale.h>
#include <wctype.h>

namespace win {

namespace {

locale_t CaseLocale() {
  // Built once, on first use; C++ static initialisation makes that safe across threads.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l ? l : newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  }();
  return loc;
}

}  // namespace

char32_t UpcaseChar(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
  if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) return c;  // Windows keeps no case there
  wint_t up = towupper_l(static_cast<wint_t>(c), CaseLocale());
  // A mapping that would leave the basic plane keeps the original character.
  return up <= 0xFFFF ? static_cast<char32_t>(up) : c;
}

}  // namespace win
