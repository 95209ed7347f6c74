/*
 * Converts the current printer's settings, a wide DEVNAMES block and a DEVMODEW block, to and from
 * the WPRT blob. The wide form carries the blocks as they are. The narrow form rebuilds them as an
 * 8-bit DEVNAMES and a DEVMODEA followed by the driver's private bytes, with texts in the record
 * code page. Both directions share CopyNumbers, and they use SplitDevModeW and WholeDevModeW to
 * take a DEVMODEW apart and rebuild it whole.
 */
#include "printwell/ui/win/win3settingsblob.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/spooler/devmode.h"
#include "printwell/ui/win/win3text.h"

namespace {

constexpr size_t kHeader = 6;  // "WPRT" and n1
// The smallest DEVMODE accepted must reach at least to the end of dmFields, since the union
// members to copy are chosen by that field.
constexpr size_t kMinDevModeSize = offsetof(win::DEVMODEW, dmFields) + sizeof(win::DWORD);

void PutInt16(std::vector<uint8_t>& out, size_t size) {
  out.push_back(static_cast<uint8_t>(size & 0xFF));
  out.push_back(static_cast<uint8_t>(size >> 8));
}

int16_t GetInt16(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
}

// The first union's members travel only when their field bit says so.
template <typename From, typename To>
void CopyFirstUnion(const From& in, To& out) {
  // Members whose bit is clear keep what the destination already holds, which is zero in both
  // callers.
  const win::DWORD fields = in.dmFields;
  if (fields & win::DM_POSITION) out.dmPosition = in.dmPosition;
  if (fields & win::DM_DISPLAYORIENTATION) out.dmDisplayOrientation = in.dmDisplayOrientation;
  if (fields & win::DM_DISPLAYFIXEDOUTPUT) out.dmDisplayFixedOutput = in.dmDisplayFixedOutput;
  if (fields & win::DM_ORIENTATION) out.dmOrientation = in.dmOrientation;
  if (fields & win::DM_PAPERSIZE) out.dmPaperSize = in.dmPaperSize;
  if (fields & win::DM_PAPERLENGTH) out.dmPaperLength = in.dmPaperLength;
  if (fields & win::DM_PAPERWIDTH) out.dmPaperWidth = in.dmPaperWidth;
  if (fields & win::DM_SCALE) out.dmScale = in.dmScale;
  if (fields & win::DM_COPIES) out.dmCopies = in.dmCopies;
  if (fields & win::DM_DEFAULTSOURCE) out.dmDefaultSource = in.dmDefaultSource;
  if (fields & win::DM_PRINTQUALITY) out.dmPrintQuality = in.dmPrintQuality;
}

template <typename From, typename To>
void CopyNumbers(const From& in, To& out) {
  out.dmSpecVersion = in.dmSpecVersion;
  out.dmDriverVersion = in.dmDriverVersion;
  out.dmSize = in.dmSize;
  out.dmDriverExtra = in.dmDriverExtra;
  out.dmFields = in.dmFields;
  CopyFirstUnion(in, out);
  out.dmColor = in.dmColor;
  out.dmDuplex = in.dmDuplex;
  out.dmYResolution = in.dmYResolution;
  out.dmTTOption = in.dmTTOption;
  out.dmCollate = in.dmCollate;
  out.dmLogPixels = in.dmLogPixels;
  // The 13 DWORD-sized fields from dmBitsPerPel on are copied as one block, which relies on their
  // layout being the same in DEVMODEA and DEVMODEW.
  memcpy(&out.dmBitsPerPel, &in.dmBitsPerPel, 13 * sizeof(win::DWORD));
}

void NarrowName(const win::WCHAR* field, win::BYTE* out) {
  std::string text = w3NarrowFromWide(win::rurFieldText(field, win::CCHDEVICENAME));
  memset(out, 0, win::CCHDEVICENAME);
  // At most CCHDEVICENAME - 1 bytes are kept, so the zero-filled field always ends with a NUL.
  memcpy(out, text.data(), std::min<size_t>(text.size(), win::CCHDEVICENAME - 1));
}

void WideName(const win::BYTE* field, win::WCHAR* out) {
  const char* text = reinterpret_cast<const char*>(field);
  win::rurCopyToField(w3WideFromNarrow(std::string_view(text, strnlen(text, win::CCHDEVICENAME))), out,
                      win::CCHDEVICENAME);
}

// A DEVMODEW block read safely: the structure (zero beyond what the block
// holds) and the private bytes that follow dmSize.
bool SplitDevModeW(std::span<const uint8_t> block, win::DEVMODEW& dm, std::span<const uint8_t>& extra) {
  if (!win::rurCheckDevModeW(block)) return false;
  dm = {};
  // Copies as much of the block as fits the structure, then zeroes everything past dmSize. With
  // dmSize 188, 100 private bytes and a 220-byte structure, bytes 188 to 219 first receive private
  // bytes and are then cleared.
  memcpy(&dm, block.data(), std::min(block.size(), sizeof dm));
  size_t size = std::min<size_t>(dm.dmSize, sizeof dm);
  if (size < sizeof dm) memset(reinterpret_cast<uint8_t*>(&dm) + size, 0, sizeof dm - size);
  // The private bytes are the dmDriverExtra bytes at offset dmSize, so the block must hold both.
  extra = block.subspan(dm.dmSize, dm.dmDriverExtra);
  return true;
}

std::vector<uint8_t> WholeDevModeW(win::DEVMODEW dm, std::span<const uint8_t> extra) {
  // The output is always the full structure followed by the private bytes: the example above
  // becomes 220 + 100 = 320 bytes with dmSize 220.
  dm.dmSize = sizeof dm;
  dm.dmDriverExtra = static_cast<win::WORD>(extra.size());
  std::vector<uint8_t> out(sizeof dm + extra.size());
  memcpy(out.data(), &dm, sizeof dm);
  if (!extra.empty()) memcpy(out.data() + sizeof dm, extra.data(), extra.size());
  return out;
}

bool NarrowText(std::span<const uint8_t> part, win::WORD offset, std::string& text) {
  // An offset must point past the DEVNAMES header and inside the part, and the text must end with
  // a NUL before the part ends.
  if (offset < sizeof(win::DEVNAMES) || offset >= part.size()) return false;
  const uint8_t* begin = part.data() + offset;
  const uint8_t* end = static_cast<const uint8_t*>(memchr(begin, 0, part.size() - offset));
  if (!end) return false;  // no terminator inside the part
  text.assign(reinterpret_cast<const char*>(begin), static_cast<size_t>(end - begin));
  return true;
}

bool ReadNarrowNames(std::span<const uint8_t> part, std::vector<uint8_t>& devNames) {
  if (part.size() < sizeof(win::DEVNAMES)) return false;
  win::DEVNAMES header;
  memcpy(&header, part.data(), sizeof header);
  std::string driver, device, output;
  if (!NarrowText(part, header.wDriverOffset, driver) || !NarrowText(part, header.wDeviceOffset, device) ||
      !NarrowText(part, header.wOutputOffset, output))
    return false;
  devNames = win::rurMakeDevNamesW(w3WideFromNarrow(driver), w3WideFromNarrow(device), w3WideFromNarrow(output),
                                   header.wDefault);
  return true;
}

bool ReadNarrowDevMode(std::span<const uint8_t> part, std::vector<uint8_t>& devMode) {
  if (part.size() < sizeof(win::DEVMODEA)) return false;
  win::DEVMODEA in;
  memcpy(&in, part.data(), sizeof in);
  // dmSize must lie between kMinDevModeSize and sizeof(DEVMODEW), because the narrow form keeps
  // the wide structure's dmSize.
  if (in.dmSize < kMinDevModeSize || in.dmSize > sizeof(win::DEVMODEW)) return false;
  // The private bytes follow the fixed DEVMODEA, not dmSize, and must all lie inside the part; the
  // subtraction cannot wrap after the size check above.
  if (part.size() - sizeof in < in.dmDriverExtra) return false;
  win::DEVMODEW dm{};
  WideName(in.dmDeviceName, dm.dmDeviceName);
  WideName(in.dmFormName, dm.dmFormName);
  CopyNumbers(in, dm);
  devMode = WholeDevModeW(dm, part.subspan(sizeof in, in.dmDriverExtra));
  return true;
}

}  // namespace

std::vector<uint8_t> w3MakeSettingsBlob(std::span<const uint8_t> devNames, std::span<const uint8_t> devMode,
                                        bool wide) {
  std::vector<uint8_t> names, mode;
  if (wide) {
    names.assign(devNames.begin(), devNames.end());
    mode.assign(devMode.begin(), devMode.end());
  } else {
    win::DevNamesText text;
    win::DEVMODEW dm;
    std::span<const uint8_t> extra;
    if (!win::rurReadDevNamesW(devNames, text) || !SplitDevModeW(devMode, dm, extra)) return {};
    std::string driver = w3NarrowFromWide(text.driver), device = w3NarrowFromWide(text.device),
                output = w3NarrowFromWide(text.output);
    win::DEVNAMES header{};
    // The texts follow the 8-byte header back to back, each with its NUL: a 3-byte driver name
    // starts at 8, and the device then starts at 8 + 3 + 1 = 12.
    header.wDriverOffset = sizeof header;
    header.wDeviceOffset = static_cast<win::WORD>(header.wDriverOffset + driver.size() + 1);
    header.wOutputOffset = static_cast<win::WORD>(header.wDeviceOffset + device.size() + 1);
    header.wDefault = text.isDefault;
    names.resize(sizeof header);
    memcpy(names.data(), &header, sizeof header);
    for (const std::string* part : {&driver, &device, &output}) names.insert(names.end(), part->c_str(), part->c_str() + part->size() + 1);
    win::DEVMODEA out{};
    NarrowName(dm.dmDeviceName, out.dmDeviceName);
    NarrowName(dm.dmFormName, out.dmFormName);
    CopyNumbers(dm, out);
    mode.resize(sizeof out);
    memcpy(mode.data(), &out, sizeof out);
    mode.insert(mode.end(), extra.begin(), extra.end());
  }
  // Each part and the whole blob, with its 4 magic bytes and two 2-byte lengths, must fit a signed
  // 16-bit length, or the result is empty.
  if (names.size() > INT16_MAX || mode.size() > INT16_MAX || names.size() + mode.size() + 8 > INT16_MAX) return {};
  std::vector<uint8_t> blob{'W', 'P', 'R', 'T'};
  PutInt16(blob, names.size());
  blob.insert(blob.end(), names.begin(), names.end());
  PutInt16(blob, mode.size());
  blob.insert(blob.end(), mode.begin(), mode.end());
  return blob;
}

bool w3ReadSettingsBlob(std::span<const uint8_t> blob, bool wide, std::vector<uint8_t>& devNames,
                        std::vector<uint8_t>& devMode) {
  if (blob.size() < kHeader + 2 || strncasecmp(reinterpret_cast<const char*>(blob.data()), "WPRT", 4) != 0)
    return false;
  int16_t n1 = GetInt16(blob, 4);
  if (n1 < 0 || blob.size() < kHeader + static_cast<size_t>(n1) + 2) return false;
  int16_t n2 = GetInt16(blob, kHeader + static_cast<size_t>(n1));
  // With n1 = 10 the names are bytes 6 to 15, n2 sits at 16 and 17, and the mode starts at 18, so
  // the blob needs 18 + n2 bytes.
  if (n2 < 0 || blob.size() < kHeader + 2 + static_cast<size_t>(n1) + static_cast<size_t>(n2)) return false;
  std::span<const uint8_t> names = blob.subspan(kHeader, static_cast<size_t>(n1));
  std::span<const uint8_t> mode = blob.subspan(kHeader + 2 + static_cast<size_t>(n1), static_cast<size_t>(n2));
  if (!wide) return ReadNarrowNames(names, devNames) && ReadNarrowDevMode(mode, devMode);
  win::DevNamesText text;
  win::DEVMODEW dm;
  std::span<const uint8_t> extra;
  // The wide names are checked and kept as they came, while the mode is rebuilt as the full
  // DEVMODEW plus its private bytes.
  if (!win::rurReadDevNamesW(names, text) || !SplitDevModeW(mode, dm, extra)) return false;
  devNames.assign(names.begin(), names.end());
  devMode = WholeDevModeW(dm, extra);
  return true;
}
