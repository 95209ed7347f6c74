// The percent decoder of query strings and url-encoded forms.
#pragma once

#include <string>
#include <string_view>

namespace http {

// Byte-level decoding: "+" gives a blank; "%" followed by two hexadecimal
// digits gives the one byte of that value; everything else, including a "%"
// without two hexadecimal digits after it, is kept. Escapes are not joined
// into multi-byte characters: the caller decides what the bytes mean (the
// request converts them from the ANSI code page like every request byte).
std::string UrlDecode(std::string_view text);

}  // namespace http
