// The narrow "ANSI code page" and the text conversions of the platform layer.
//
// Narrow text that reaches the client or crosses between our binaries is in
// the ANSI code page: one setting, "AnsiCodePage", default Windows-1252. One
// byte is one character in the single-byte code pages; every byte converts to
// a character and back (bytes a code page leaves undefined map to U+0080..U+009F
// style controls of the same value, as Windows does). The process locale is
// never consulted. UTF-8 is used only at the edges (file names, pango, CUPS, X11).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace win {

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_UTF8 = 65001;

// The ANSI code page: the "AnsiCodePage" setting (platform/settings.h), read
// at the first call, default 1252; and the matching OEM code page.
UINT GetACP();
UINT GetOEMCP();
// Replaces the ANSI code page of this process (start-up and tests); a code
// page set before the first GetACP keeps the setting from being read.
void SetACP(UINT codePage);
// True when the code page is known to iconv here.
bool IsValidCodePage(UINT codePage);

// Conversions; CP_ACP / CP_OEMCP resolve to the current settings. Characters a
// code page cannot hold become '?'.
std::u16string ToWide(std::string_view text, UINT codePage = CP_ACP);
std::string FromWide(std::u16string_view text, UINT codePage = CP_ACP);

std::string AnsiToUtf8(std::string_view text, UINT codePage = CP_ACP);
std::string Utf8ToAnsi(std::string_view text, UINT codePage = CP_ACP);

// UTF-8 <-> UTF-16; malformed input becomes U+FFFD.
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);

// Windows-shaped forms for C-style callers. srcLen -1 means NUL-terminated
// (the NUL is converted and counted). With dstLen 0 the required size is
// returned. 0 on failure with the last error set (122 for a short buffer,
// 87 for bad arguments).
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* src, int srcLen,
                        WCHAR* dst, int dstLen);
int WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR* src, int srcLen,
                        char* dst, int dstLen, const char* defaultChar, BOOL* usedDefault);

// Length of a NUL-terminated UTF-16 text.
size_t WideLength(const WCHAR* text);

}  // namespace win
