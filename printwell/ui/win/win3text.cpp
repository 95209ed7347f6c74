/*
 * Converts text between UTF-16 and the record code page, including the 80-byte NUL-padded fields
 * of the host records.
 */
#include "printwell/ui/win/win3text.h"

#include <cstring>

#include "printwell/printwell.h"
#include "printwell/ui/win/win3util.h"

namespace {

constexpr int kField = 80;
constexpr win::UINT kWideBlobs = 65002;

}  // namespace

// A char set of 65002 marks wide blobs, and their narrow texts then use the ANSI code page; any
// other value is itself the code page.
win::UINT w3RecordCodePage() {
  return A_COBOLCharSet == static_cast<int32_t>(kWideBlobs) ? win::CP_ACP : static_cast<win::UINT>(A_COBOLCharSet);
}

std::string w3NarrowFromWide(std::u16string_view text) {
  if (text.empty()) return {};
  int length = static_cast<int>(text.size());
  // This works in two passes: the length from the first call, made without a buffer, sizes the
  // string the second call fills. A failed call gives an empty string.
  int needed = w3ToNarrow(w3RecordCodePage(), 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return {};
  std::string out(static_cast<size_t>(needed), '\0');
  int produced = w3ToNarrow(w3RecordCodePage(), 0, text.data(), length, out.data(), needed, nullptr, nullptr);
  out.resize(produced > 0 ? static_cast<size_t>(produced) : 0);
  return out;
}

std::u16string w3WideFromNarrow(std::string_view text) {
  if (text.empty()) return {};
  int length = static_cast<int>(text.size());
  int needed = w3ToWide(w3RecordCodePage(), 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return {};
  std::u16string out(static_cast<size_t>(needed), u'\0');
  int produced = w3ToWide(w3RecordCodePage(), 0, text.data(), length, out.data(), needed);
  out.resize(produced > 0 ? static_cast<size_t>(produced) : 0);
  return out;
}

void w3FieldFromWide(std::u16string_view text, char* field) {
  std::string narrow = w3NarrowFromWide(text);
  memset(field, 0, kField);
  // At most 79 bytes are kept, so the field always ends with a NUL.
  memcpy(field, narrow.data(), std::min<size_t>(narrow.size(), kField - 1));
}

std::u16string w3WideFromField(const char* field) { return w3WideFromNarrow(std::string_view(field, strnlen(field, kField - 1))); }
