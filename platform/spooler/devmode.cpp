/*
 * Checks, reads, builds and converts printer settings records held as raw bytes or fixed structs.
 * Reads from a byte block go through memcpy at checked offsets, so the block need not be aligned.
 * The wide and 8-bit DEVMODE forms differ only in their two name fields. Those pass through the
 * code page, while every other field is copied by layout.
 */
#include "platform/spooler/devmode.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"

namespace win {

namespace {

// A DEVMODE must reach at least dmFields to say which fields it carries.
constexpr size_t kMinDevModeSize = offsetof(DEVMODEW, dmFields) + sizeof(DWORD);

template <typename T>
T ReadAt(std::span<const BYTE> block, size_t offset) {
  T value;
  std::memcpy(&value, block.data() + offset, sizeof(T));
  return value;
}

bool ReadText(std::span<const BYTE> block, WORD offset, std::u16string& text) {
  // Offsets count WCHARs. An offset inside the 8-byte header (below 4), or at or past the block's
  // end, is refused.
  size_t at = size_t{offset} * sizeof(WCHAR);
  if (offset < sizeof(DEVNAMES) / sizeof(WCHAR) || at >= block.size()) return false;
  text.clear();
  for (; at + sizeof(WCHAR) <= block.size(); at += sizeof(WCHAR)) {
    WCHAR c = ReadAt<WCHAR>(block, at);
    if (c == 0) return true;
    text.push_back(c);
  }
  return false;  // no terminator inside the block
}

void ToAnsiField(const WCHAR* field, size_t size, BYTE* out) {
  std::string text = FromWide(rurFieldText(field, size));
  // Zeroing the whole field and copying at most size-1 bytes leaves a NUL even when the converted
  // text is longer.
  std::memset(out, 0, size);
  std::memcpy(out, text.data(), std::min(text.size(), size - 1));
}

void ToWideField(const BYTE* field, size_t size, WCHAR* out) {
  const char* text = reinterpret_cast<const char*>(field);
  // strnlen keeps the read inside the field when its 32 bytes carry no NUL.
  rurCopyToField(ToWide(std::string_view(text, strnlen(text, size))), out, size);
}

// Everything after the names has the same layout in both forms.
template <typename From, typename To>
void CopyNumbers(const From& in, To& out) {
  out.dmSpecVersion = in.dmSpecVersion;
  out.dmDriverVersion = in.dmDriverVersion;
  out.dmSize = in.dmSize;
  out.dmDriverExtra = in.dmDriverExtra;
  out.dmFields = in.dmFields;
  // The eight print SHORTs make 16 bytes. The 5 SHORTs run from dmColor to dmCollate, and the 13
  // DWORDs from dmBitsPerPel to dmPanningHeight; each group is contiguous in both forms.
  std::memcpy(&out.dmOrientation, &in.dmOrientation, 16);  // the first union
  std::memcpy(&out.dmColor, &in.dmColor, 5 * sizeof(SHORT));
  out.dmLogPixels = in.dmLogPixels;
  std::memcpy(&out.dmBitsPerPel, &in.dmBitsPerPel, 13 * sizeof(DWORD));
}

}  // namespace

bool rurCheckDevModeW(std::span<const BYTE> block) {
  if (block.size() < kMinDevModeSize) return false;
  WORD size = ReadAt<WORD>(block, offsetof(DEVMODEW, dmSize));
  WORD extra = ReadAt<WORD>(block, offsetof(DEVMODEW, dmDriverExtra));
  // A dmSize under 76 cannot reach dmFields. For example, dmSize 220 with dmDriverExtra 16 needs a
  // block of at least 236 bytes.
  return size >= kMinDevModeSize && size <= sizeof(DEVMODEW) &&
         size_t{size} + extra <= block.size();
}

bool rurReadDevNamesW(std::span<const BYTE> block, DevNamesText& names) {
  if (block.size() < sizeof(DEVNAMES)) return false;
  DEVNAMES header = ReadAt<DEVNAMES>(block, 0);
  names.isDefault = header.wDefault;
  return ReadText(block, header.wDriverOffset, names.driver) &&
         ReadText(block, header.wDeviceOffset, names.device) &&
         ReadText(block, header.wOutputOffset, names.output);
}

std::vector<BYTE> rurMakeDevNamesW(std::u16string_view driver, std::u16string_view device,
                                   std::u16string_view output, WORD isDefault) {
  std::u16string texts;
  DEVNAMES header{};
  // Texts start right after the header, 4 WCHARs in. For example, driver "ab" gives driver offset
  // 4 and, counting its NUL, device offset 7.
  constexpr WORD kFirst = sizeof(DEVNAMES) / sizeof(WCHAR);
  header.wDriverOffset = kFirst;
  texts.append(driver).push_back(0);
  header.wDeviceOffset = static_cast<WORD>(kFirst + texts.size());
  texts.append(device).push_back(0);
  header.wOutputOffset = static_cast<WORD>(kFirst + texts.size());
  texts.append(output).push_back(0);
  header.wDefault = isDefault;
  std::vector<BYTE> block(sizeof(DEVNAMES) + texts.size() * sizeof(WCHAR));
  std::memcpy(block.data(), &header, sizeof(header));
  std::memcpy(block.data() + sizeof(header), texts.data(), texts.size() * sizeof(WCHAR));
  return block;
}

void rurDevModeWToA(const DEVMODEW& in, DEVMODEA& out) {
  // Reset first so that padding and the unused tails of the name fields are zero.
  out = DEVMODEA{};
  ToAnsiField(in.dmDeviceName, CCHDEVICENAME, out.dmDeviceName);
  ToAnsiField(in.dmFormName, CCHFORMNAME, out.dmFormName);
  CopyNumbers(in, out);
}

void rurDevModeAToW(const DEVMODEA& in, DEVMODEW& out) {
  out = DEVMODEW{};
  ToWideField(in.dmDeviceName, CCHDEVICENAME, out.dmDeviceName);
  ToWideField(in.dmFormName, CCHFORMNAME, out.dmFormName);
  CopyNumbers(in, out);
}

void rurCopyToField(std::u16string_view text, WCHAR* field, size_t size) {
  // A zero size writes nothing. Otherwise a 40-character text in a 32-character field keeps 31
  // characters and a final NUL.
  if (size == 0) return;
  size_t n = std::min(text.size(), size - 1);
  std::fill(field, field + size, u'\0');
  std::copy_n(text.data(), n, field);
}

std::u16string rurFieldText(const WCHAR* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != 0) ++n;
  return std::u16string(field, n);
}

}  // namespace win
