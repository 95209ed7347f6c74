// How the spooler layer writes its Windows records (internal): the layout
// of a result buffer, and the wide and 8-bit forms of each record.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/spooler/winspool.h"

namespace win::spool {

// Lays out a Windows result buffer: the fixed structures first, then the
// texts and blocks they point to. Run once without a buffer to measure,
// then again to write.
class Packer {
 public:
  Packer(BYTE* base, size_t fixedBytes) : _base(base), _used(fixedBytes) {}

  template <typename Ch>
  Ch* Text(const std::basic_string<Ch>& text) {
    Ch* at = static_cast<Ch*>(Block(text.data(), text.size() * sizeof(Ch), alignof(Ch),
                                    sizeof(Ch)));
    return at;
  }

  // size bytes of data followed by terminator zero bytes.
  void* Block(const void* data, size_t size, size_t align, size_t terminator = 0) {
    _used = (_used + align - 1) / align * align;
    BYTE* at = _base ? _base + _used : nullptr;
    if (at) {
      std::memcpy(at, data, size);
      std::memset(at + size, 0, terminator);
    }
    _used += size + terminator;
    return at;
  }

  size_t Used() const { return _used; }

 private:
  BYTE* _base;
  size_t _used;
};

// Stores the error and answers FALSE: the failure of every Windows call here.
inline BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// The shape of every query that fills a caller's buffer: write(base, packer)
// lays the records out, first without a buffer to measure (base nullptr),
// then into the buffer when it is large enough. *pcbNeeded gets the size.
template <typename WriteFn>
BOOL FillBuffer(size_t fixedBytes, LPBYTE buffer, DWORD cbBuf, LPDWORD pcbNeeded, WriteFn write) {
  Packer measure(nullptr, fixedBytes);
  write(static_cast<BYTE*>(nullptr), measure);
  if (measure.Used() > UINT32_MAX) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  *pcbNeeded = static_cast<DWORD>(measure.Used());
  if (!buffer || cbBuf < measure.Used()) return Fail(ERROR_INSUFFICIENT_BUFFER);
  Packer out(buffer, fixedBytes);
  write(buffer, out);
  SetLastError(ERROR_SUCCESS);
  return TRUE;
}

struct WideForm {
  using Ch = WCHAR;
  using String = std::u16string;
  using Info2 = PRINTER_INFO_2W;
  using Info4 = PRINTER_INFO_4W;
  using Info5 = PRINTER_INFO_5W;
  using Driver1 = DRIVER_INFO_1W;
  using Job1 = JOB_INFO_1W;
  using DocInfo1 = DOC_INFO_1W;
  using DevMode = DEVMODEW;
  static String Text(std::string_view utf8) { return Utf8ToWide(utf8); }
  static std::string Utf8(const Ch* text) { return WideToUtf8(text ? std::u16string_view(text) : u""); }
  static DevMode Convert(const DEVMODEW& dm) { return dm; }
};

struct AnsiForm {
  using Ch = char;
  using String = std::string;
  using Info2 = PRINTER_INFO_2A;
  using Info4 = PRINTER_INFO_4A;
  using Info5 = PRINTER_INFO_5A;
  using Driver1 = DRIVER_INFO_1A;
  using Job1 = JOB_INFO_1A;
  using DocInfo1 = DOC_INFO_1A;
  using DevMode = DEVMODEA;
  static String Text(std::string_view utf8) { return Utf8ToAnsi(utf8); }
  static std::string Utf8(const Ch* text) { return AnsiToUtf8(text ? text : ""); }
  static DevMode Convert(const DEVMODEW& dm) {
    DEVMODEA out;
    rurDevModeWToA(dm, out);
    out.dmSize = sizeof(DEVMODEA);
    return out;
  }
};

}  // namespace win::spool
