// Name comparison of the registry: names compare by their upper-cased form,
// as Windows compares key and value names.
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/registry/hive.h"
#include "platform/textcase.h"

namespace win::reg {

std::string FoldName(std::string_view name) {
  bool ascii = true;
  std::string out(name);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (ascii) return out;
  std::u16string wide = Utf8ToWide(name);
  for (char16_t& ch : wide) ch = static_cast<char16_t>(UpcaseChar(ch));  // surrogates stay
  return WideToUtf8(wide);
}

size_t CountChars(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace win::reg
