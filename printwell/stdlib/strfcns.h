// String helpers for the fixed-width text fields of the printer records.
#pragma once

#include <cstddef>

// Removes the blanks that end the first `width` characters (the text ends at
// its NUL when there is one earlier) and puts a NUL after the last non-blank
// one. The field must hold width + 1 bytes when its text has no NUL.
void S_trim(char* field, int width);

// Turns the NUL that ends the text and every byte after it into blanks, up
// to `width`; a field without a NUL in its width is left as it is.
void S_pad(char* field, int width);

// Case-insensitive (ASCII) search of needle in text; NULL when absent.
const char* S_stristr(const char* text, const char* needle);

// Copies at most size - 1 bytes and always ends the copy with a NUL; returns
// the length of source (a result >= size means the copy was cut).
size_t S_copy(char* destination, const char* source, size_t size);
