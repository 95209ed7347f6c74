// The 80-byte text fields of the printer records: wide names in and out of
// the host's code page (A_COBOLCharSet).
#pragma once

#include <string>
#include <string_view>

#include "platform/wintypes.h"

// The code page of the records' text: A_COBOLCharSet, where 65002 (which only
// asks for wide settings blobs) means the ANSI code page.
win::UINT w3RecordCodePage();

// The wide text converted into a field of 80 bytes: cut to 79 bytes, NUL
// after it, NUL-filled.
void w3FieldFromWide(std::u16string_view text, char* field);
// The field's text (up to its NUL or 79 bytes) as wide text.
std::u16string w3WideFromField(const char* field);
// 8-bit text of the record code page and back, whole.
std::string w3NarrowFromWide(std::u16string_view text);
std::u16string w3WideFromNarrow(std::string_view text);
